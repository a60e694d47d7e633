// The folder that holds the provider's key containers, certificate stores
// and provider table.
//
// It is the environment variable SOFTCSP_ROOT when set, else "softcsp" under
// the all-users application data (PROGRAMDATA, else /var/lib). The variable
// is read on every call, so tests point it at a temporary folder.
//
//   <root>/providers               the installed providers
//   <root>/containers/<name>/      one key container
//   <root>/stores/<NAME>/          one certificate store
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nuvex::orvo::softcsp {

std::filesystem::path rootFolder();

// The folder name that stands for a container or store name: letters,
// digits, "-" and "_" stay, every other byte becomes "%XX", so that no name
// can leave its parent folder (no "/", no "..").
std::string encodeFolderName(std::string_view name);
// The reverse; an ill-formed folder name gives an empty text.
std::string decodeFolderName(std::string_view folder);

}  // namespace nuvex::orvo::softcsp
