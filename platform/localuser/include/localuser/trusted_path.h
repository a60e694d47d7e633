// untrustedWriter: whether a file or folder can be changed by anyone but a
// few trusted accounts, as sshd's StrictModes asks of the path to a user's
// keys. What everyone's processes run or obey (workflow definitions,
// extensions, the application's configuration) is taken only from files
// that pass.
//
// The file and every folder above it, up to "/", are looked at after the
// path is resolved: each must belong to root, to one of the trusted
// accounts or to a member of the trusted group; none may be writable by its
// group unless that group is the trusted group, nor by everyone, except a
// folder that is sticky and root's (as /tmp is: nobody else may rename or
// replace what is in it). A POSIX ACL that lets another user or group write counts
// as writable. A path that cannot be resolved or looked at fails too.
//
// The path is walked name by name from "/" as the kernel would, symlinks
// followed, and each folder on the way is looked at, those that hold a
// symlink too (whoever may write one may point it elsewhere).
//
// foreignWriter asks the same of the folders on the way to a folder of the
// service's own (its work folder), as ssh's StrictModes asks of the folders
// above a user's keys, with only root and `self` trusted: a folder whose
// names another account can add, remove or rename lets that account put a
// folder of its own in place of the one below it. Names that do not exist
// yet are left to whoever makes them.
//
//   if (auto why = foreignWriter(workFolder, ::geteuid())) refuse(*why);
//
// The answer holds while the folders stay as they are; since only trusted
// accounts can change any of them, nobody else can make it wrong
// afterwards. Any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nuvex::orvo::platform::localuser {

struct TrustedWriters {
    // Besides root, which is always trusted.
    std::vector<uid_t> accounts;
    // The administrators' group: its members may own, the group may write.
    std::optional<gid_t> group;
};

// Why `path` could be changed by an account that is not trusted, naming the
// file or folder and the account or group ("" when only trusted ones can).
std::string untrustedWriter(const std::filesystem::path& path, const TrustedWriters& trusted);

// None when only root and `self` can change the folders on the way to
// `path`; else one line naming the first folder that another account could
// change and how ("… belongs to user 1001", "… is writable by group 1002").
std::optional<std::string> foreignWriter(const std::filesystem::path& path, uid_t self);

// Whom a desktop program trusts with the shared folders of the all-users
// folder (extensions, the application's configuration): besides root, its
// own account and the service's account "taskhub", and the administrators'
// group that TASKHUB_ADMIN_GROUP names (Debian's "sudo" when unset), the
// group the service takes its administrators from.
TrustedWriters desktopTrustedWriters();

}  // namespace nuvex::orvo::platform::localuser
