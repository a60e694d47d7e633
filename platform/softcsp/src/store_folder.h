// Where a named store's files lie, for the layer's own readers of them.
#pragma once

#include <filesystem>
#include <string_view>

namespace nuvex::orvo::softcsp::detail {

// "<root>/stores/<NAME>", the name in upper case and encoded as a folder name.
std::filesystem::path storeFolder(std::string_view store);

}  // namespace nuvex::orvo::softcsp::detail
