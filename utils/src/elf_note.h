// Reading one note of an ELF file (an executable, a shared library or an
// object file) without loading it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nuvex::orvo {

// The description bytes of the first note with `owner` and `type` found in
// the file's note sections. Nothing when the file cannot be read, is not ELF,
// holds no such note or is damaged where the search leads; every offset and
// size read from the file is checked against the file before it is used.
std::optional<std::string> readElfNote(const std::filesystem::path& path, std::string_view owner,
                                       std::uint32_t type);

}  // namespace nuvex::orvo
