// File helpers of the layer: whole-file reads and writes that never leave a
// half-written file behind and create secrets with owner-only modes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace nuvex::orvo::softcsp::detail {

// The file's bytes, or nothing when it does not exist or cannot be read.
std::optional<std::vector<char>> readBytes(const std::filesystem::path& path);

// Writes a temporary file beside `path` with `mode`, then renames it over
// `path`; parent folders are created (mode 0755). Failures throw NTE_PERM
// with the path and the system's text in the detail.
void writeFileAtomically(const std::filesystem::path& path, const void* data, std::size_t size, mode_t mode);

// Writes a new file that must not exist yet (O_EXCL) with `mode`.
void writeNewFile(const std::filesystem::path& path, const void* data, std::size_t size, mode_t mode);

}  // namespace nuvex::orvo::softcsp::detail
