// openUserFile: opens a file for reading on behalf of a machine user, with
// that user's rights where the service may have more (it runs as root, or
// with the right to read every file).
//
// The file is read exactly when the user could open it: the path is
// absolute, shorter than PATH_MAX and holds no NUL byte; it is walked name
// by name from "/" as the kernel would walk it for the user, never with the
// service's own rights: each folder must be searchable by the user (owner,
// group and other bits, and a POSIX ACL when the folder has one) before a
// name is looked up in it, ".." goes up from the folder reached so far, and
// a symlink, the last name's included, has its text walked again in its
// place (from "/" when absolute), at most 40 of them, and not another
// user's in a sticky world-writable folder (the kernel's protected
// symlinks). The file reached must be a regular file readable by the user,
// and the checks are made on the descriptor that is returned, so a path
// changed meanwhile cannot slip another file in. "The user" is the
// account: its groups are those of the account database, not those a
// process of the user may have dropped or been confined to.
//
// A path through one of `excluded` (compared by device and inode of each
// folder, so a bind mount or another path to it does not help), or through
// procfs or sysfs (whose rights are not in their mode bits: a
// /proc/<pid>/cwd is followed by the kernel only for whoever may trace the
// task), is refused too. root may read whatever is not excluded.
//
// Opening never blocks (a FIFO or device is refused before it is opened);
// reads of the returned descriptor block as usual. Any thread.
#pragma once

#include "localuser/machine_user.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nuvex::orvo::platform::localuser {

struct OpenedFile {
    // The open descriptor (the caller closes it), or -1 when refused.
    int fd = -1;
    // Why it was refused, for the service's log only: a caller told apart
    // "missing" from "not yours" would learn what exists.
    std::string refusal;
};

OpenedFile openUserFile(const std::string& path, const MachineUser& user,
                        const std::vector<std::filesystem::path>& excluded);

}  // namespace nuvex::orvo::platform::localuser
