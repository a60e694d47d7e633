// openUserFile: opens a file for reading on behalf of a machine user, with
// that user's rights where the service may have more (it runs as root, or
// with the right to read every file).
//
// The file is read exactly when the user could read it: the path is
// absolute and holds no NUL byte; its folder is resolved once (symlinks and
// ".." as the kernel resolves them) and then walked folder by folder
// without following any symlink, each folder searchable by the user (owner,
// group and other bits, and a POSIX ACL when the folder has one); the last
// name is never followed when it is a symlink, must be a regular file and
// readable by the user, and the checks are made on the descriptor that is
// returned, so a path changed meanwhile cannot slip another file in. A file
// below one of `excluded` (compared by device and inode of each folder, so
// a bind mount or another path to it does not help), or on procfs or sysfs
// (whose rights are not in their mode bits), is refused too. root may read
// whatever is not excluded.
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
