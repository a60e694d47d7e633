// foreignWriter: whether an account other than root and the service's own
// could change what a path leads to, as ssh's StrictModes asks of the
// folders above a user's keys. A folder whose names another account can
// add, remove or rename (its owner, or write access through its group, the
// other bits or a POSIX ACL entry) lets that account put a folder of its
// own in place of the one below it.
//
//   if (auto why = foreignWriter(workFolder, ::geteuid())) refuse(*why);
//
// Every folder from "/" down to the last one of `path` that exists is
// looked at, symlinks on the way followed as the kernel would (their own
// folders looked at too); names that do not exist yet are left to whoever
// makes them. A folder that others may write is still sound when it is
// sticky (/tmp): there only the owner of a name may remove or rename it,
// and the next name of the path must then belong to root or `self` as
// well. Any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace nuvex::orvo::platform::localuser {

// None when only root and `self` can change the folders on the way to
// `path`; else one line naming the first folder that another account could
// change and how ("owned by uid 1001", "writable by group 1002 (mode 2775)").
std::optional<std::string> foreignWriter(const std::filesystem::path& path, uid_t self);

}  // namespace nuvex::orvo::platform::localuser
