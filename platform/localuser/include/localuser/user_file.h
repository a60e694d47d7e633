// openUserFile, replaceUserFile, moveUserFile: a file opened for reading,
// written or moved on behalf of a machine user, with that user's rights
// where the service may have more (it runs as root, or with the right to
// read every file).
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
// reads of the returned descriptor block as usual.
//
// Writing and moving walk the same way and ask, as the kernel would for
// the user, for the right to write the folders whose entries change (and a
// sticky folder's rule on other users' entries). A file is written whole or
// not at all, through a hidden temporary file beside it; a new file is
// 0600 and belongs to the user (when the service runs as root; as another
// account it stays the service's, and the kernel's own rights apply too),
// a replaced one keeps its owner and mode. Nothing is ever created as root
// for a user other than root. Any thread.
#pragma once

#include "localuser/machine_user.h"

#include <filesystem>
#include <functional>
#include <memory>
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

// Writes the content of a file into the descriptor it is given; may throw.
using FileWriter = std::function<void(int fd)>;

// Replaces (or makes) the file at `path`, following a symlink as the last
// name, with what `write` writes; the folders on the way are made first
// when `createFolders` (0700, the user's). Returns why it was refused (for
// the service's log), empty when the file was written; what `write` throws
// goes on, with no file left behind. A refusal met on the folders of the
// path, before the file itself, begins with kFolderRefusal.
inline constexpr char kFolderRefusal[] = "folder: ";
std::string replaceUserFile(const std::string& path, const MachineUser& user,
                            const std::vector<std::filesystem::path>& excluded, bool createFolders,
                            const FileWriter& write);

// Moves `source` (not followed when it is a symlink) to `dest`, or into
// `dest` under its own name when `dest` is a folder, replacing a file
// there; across file systems a regular file is copied and then removed.
// Returns why it was refused, empty when moved.
std::string moveUserFile(const std::string& source, const std::string& dest, const MachineUser& user,
                         const std::vector<std::filesystem::path>& excluded);

// One machine user's files as the service reaches them for that user:
// the account and the folders that are never reached through it (the
// service's own, the provider's containers). Immutable, shared.
class UserFiles {
public:
    UserFiles(MachineUser user, std::vector<std::filesystem::path> excluded)
        : user_(std::move(user)), excluded_(std::move(excluded)) {}

    // The account this process runs as, nothing excluded: for code that
    // acts for no one but itself (tools, tests).
    static std::shared_ptr<const UserFiles> ofThisProcess();

    const MachineUser& user() const { return user_; }
    const std::vector<std::filesystem::path>& excluded() const { return excluded_; }

    OpenedFile open(const std::string& path) const { return openUserFile(path, user_, excluded_); }
    std::string replace(const std::string& path, bool createFolders, const FileWriter& write) const {
        return replaceUserFile(path, user_, excluded_, createFolders, write);
    }
    std::string move(const std::string& source, const std::string& dest) const {
        return moveUserFile(source, dest, user_, excluded_);
    }

private:
    MachineUser user_;
    std::vector<std::filesystem::path> excluded_;
};

}  // namespace nuvex::orvo::platform::localuser
