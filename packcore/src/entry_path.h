// Where an entry name may be extracted below a folder.
//
// Archive names come from outside: this is the one place that decides whether
// a name stays inside the extraction folder. "/" and "\" both separate
// folders, whatever system wrote the archive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::zip {

struct EntryPath {
    std::vector<std::string> components;  // non-empty; no ".", ".." or empty parts
    bool folder = false;                  // the name ended with a separator
};

// The components of `name` (UTF-8) relative to the extraction folder, or
// nothing when the name must not be extracted: it is absolute, starts with a
// drive ("C:", "C:x"), climbs out of the folder once "." and ".." are
// resolved, names the folder itself, or holds a NUL byte.
std::optional<EntryPath> resolveEntryPath(std::string_view name);

}  // namespace nuvex::orvo::zip
