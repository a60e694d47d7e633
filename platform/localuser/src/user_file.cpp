#include "localuser/user_file.h"

#include "posix_acl.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace nuvex::orvo::platform::localuser {

namespace {

constexpr unsigned kRead = 4;
constexpr unsigned kWrite = 2;
constexpr unsigned kSearch = 1;

// Owns one descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

struct DevIno {
    dev_t dev;
    ino_t ino;
};

// Whether the POSIX ACL of `fd` grants `want` to `user`; none when the
// inode has no ACL (its mode bits then decide). An ACL that cannot be read
// or parsed grants nothing.
std::optional<bool> aclGrants(int fd, const struct stat& st, const MachineUser& user, unsigned want) {
    char buffer[4096];
    ssize_t size = ::fgetxattr(fd, "system.posix_acl_access", buffer, sizeof buffer);
    if (size < 0 && errno == EBADF) {
        // A folder the service could only open as a path: its ACL is read
        // through the descriptor's own name.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        size = ::getxattr(self.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
    }
    if (size < 0) {
        if (errno == ENODATA || errno == EOPNOTSUPP) return std::nullopt;
        return false;
    }
    const std::optional<AclEntries> acl = parseAcl(buffer, size);
    if (!acl) return false;
    const auto* entries = acl->entries;
    const std::size_t count = acl->count;
    const unsigned mask = acl->mask;
    // As the kernel evaluates it: the owner entry, a named user entry, then
    // the groups (any matching entry that grants), then other.
    if (st.st_uid == user.uid) {
        for (std::size_t i = 0; i < count; ++i)
            if (entries[i].e_tag == ACL_USER_OBJ) return (entries[i].e_perm & want) == want;
        return false;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (entries[i].e_tag == ACL_USER && entries[i].e_id == user.uid)
            return (entries[i].e_perm & mask & want) == want;
    bool inGroup = false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = entries[i];
        const bool matches = (entry.e_tag == ACL_GROUP_OBJ && user.isMemberOf(st.st_gid)) ||
                             (entry.e_tag == ACL_GROUP && user.isMemberOf(entry.e_id));
        if (!matches) continue;
        if ((entry.e_perm & mask & want) == want) return true;
        inGroup = true;
    }
    if (inGroup) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (entries[i].e_tag == ACL_OTHER) return (entries[i].e_perm & want) == want;
    return false;
}

// Whether `user` has `want` (read or search) on the inode of `fd`.
bool permits(int fd, const struct stat& st, const MachineUser& user, unsigned want) {
    if (user.isRoot()) return true;
    if (const auto byAcl = aclGrants(fd, st, user, want)) return *byAcl;
    unsigned bits;
    if (st.st_uid == user.uid)
        bits = (st.st_mode >> 6) & 7;
    else if (user.isMemberOf(st.st_gid))
        bits = (st.st_mode >> 3) & 7;
    else
        bits = st.st_mode & 7;
    return (bits & want) == want;
}

bool isExcluded(const struct stat& st, const std::vector<DevIno>& excluded) {
    for (const auto& e : excluded)
        if (e.dev == st.st_dev && e.ino == st.st_ino) return true;
    return false;
}

OpenedFile refuse(std::string why) {
    return OpenedFile{-1, std::move(why)};
}

// As many symlinks as the kernel follows in one path (MAXSYMLINKS): a loop
// of links ends here instead of walking forever.
constexpr int kMaxSymlinks = 40;

// A folder of the path, opened without following a symlink; one the service
// may search but not list is opened as a path only.
Fd openFolderAt(int dir, const char* name) {
    Fd next(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0 && errno == EACCES)
        next = Fd(::openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return next;
}

bool onPseudoFileSystem(int fd) {
    struct statfs fs {};
    // Unknown is taken as the worst case.
    if (::fstatfs(fd, &fs) != 0) return true;
    return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}

// The kernel's protected_symlinks rule (Debian's default): in a sticky
// folder that everyone may write, a symlink is followed only by its owner
// or when it belongs to the folder's owner.
bool followsInStickyFolder(const struct stat& folder, const struct stat& link, const MachineUser& user) {
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return link.st_uid == user.uid || link.st_uid == folder.st_uid;
}

// Where a walk ended: the folder that holds the last name, opened, and
// what that name is.
struct Walk {
    Fd dir;
    struct stat folder {};
    std::string name;
    // Whether the last name exists; `entry` is its status (not followed).
    bool exists = false;
    struct stat entry {};
    std::string refusal;
};

Walk refusedWalk(std::string why) {
    Walk walk;
    walk.refusal = std::move(why);
    return walk;
}

std::vector<DevIno> rootsOf(const std::vector<std::filesystem::path>& excluded) {
    std::vector<DevIno> roots;
    for (const auto& root : excluded) {
        struct stat st {};
        if (::stat(root.c_str(), &st) == 0) roots.push_back({st.st_dev, st.st_ino});
    }
    return roots;
}

// The walk goes name by name as the kernel's would for the user: each
// folder searched only when the user may search it, ".." taken from the
// folder reached so far, a symlink's text walked again in its place (from
// "/" when it is absolute). Nothing is resolved with the service's rights,
// and each step is made on the descriptor of the folder before it, so a
// name changed meanwhile fails the walk instead of moving it. A symlink as
// the last name is followed when `followLast`; a missing folder on the way
// is made (as the user's, 0700) when `createFolders` and the user may
// write the folder above it.
Walk walkPath(const std::string& path, const MachineUser& user, const std::vector<DevIno>& roots,
              bool followLast, bool createFolders) {
    if (path.empty() || path.find('\0') != std::string::npos) return refusedWalk("empty or holds a NUL byte");
    if (path.front() != '/') return refusedWalk("not an absolute path");
    if (path.size() >= PATH_MAX) return refusedWalk("longer than a path may be");

    Fd dir(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return refusedWalk(std::string("open /: ") + std::strerror(errno));
    std::string rest = path;
    std::size_t at = 0;
    int links = 0;
    for (;;) {
        while (at < rest.size() && rest[at] == '/') ++at;
        if (at == rest.size()) return refusedWalk("does not name a file");
        const std::size_t end = rest.find('/', at);
        const std::string name = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const bool last = end == std::string::npos;
        at = last ? rest.size() : end;

        struct stat folder {};
        if (::fstat(dir.get(), &folder) != 0)
            return refusedWalk(std::string("fstat: ") + std::strerror(errno));
        if (isExcluded(folder, roots)) return refusedWalk("below a folder of the service");
        // Their rights are not in their mode bits (a /proc/<pid>/cwd is
        // the task's to follow, not everyone's): no path goes through them.
        if (onPseudoFileSystem(dir.get())) return refusedWalk("through procfs or sysfs");
        if (!permits(dir.get(), folder, user, kSearch))
            return refusedWalk("a folder the user may not search");

        if (name == "." || name == "..") {
            if (last) return refusedWalk("does not name a file");
            if (name == "..") {
                Fd up = openFolderAt(dir.get(), "..");
                if (up.get() < 0) return refusedWalk(std::string("folder ..: ") + std::strerror(errno));
                dir = std::move(up);
            }
            continue;
        }
        struct stat entry {};
        if (::fstatat(dir.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT && last) {
                Walk walk;
                walk.dir = std::move(dir);
                walk.folder = folder;
                walk.name = name;
                return walk;
            }
            if (error != ENOENT || !createFolders)
                return refusedWalk(std::string("no such name: ") + std::strerror(error));
            if (!permits(dir.get(), folder, user, kWrite | kSearch))
                return refusedWalk("a folder the user may not write");
            if (::mkdirat(dir.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
                return refusedWalk("mkdir " + name + ": " + std::strerror(errno));
            // The user's own folder, as the user's own mkdir would make it.
            if (::geteuid() == 0)
                ::fchownat(dir.get(), name.c_str(), user.uid, user.gid, AT_SYMLINK_NOFOLLOW);
            Fd made = openFolderAt(dir.get(), name.c_str());
            if (made.get() < 0) return refusedWalk("folder " + name + ": " + std::strerror(errno));
            dir = std::move(made);
            continue;
        }
        if (S_ISLNK(entry.st_mode) && (!last || followLast)) {
            if (++links > kMaxSymlinks) return refusedWalk("too many symlinks");
            if (!followsInStickyFolder(folder, entry, user))
                return refusedWalk("another user's symlink in a sticky folder");
            std::string target(PATH_MAX, '\0');
            const ssize_t size = ::readlinkat(dir.get(), name.c_str(), target.data(), target.size());
            if (size <= 0 || static_cast<std::size_t>(size) >= target.size())
                return refusedWalk("symlink unreadable or empty");
            target.resize(static_cast<std::size_t>(size));
            if (target.front() == '/') {
                Fd top(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (top.get() < 0) return refusedWalk(std::string("open /: ") + std::strerror(errno));
                dir = std::move(top);
            }
            rest = target + rest.substr(at);
            at = 0;
            continue;
        }
        if (!last) {
            Fd next = openFolderAt(dir.get(), name.c_str());
            if (next.get() < 0) return refusedWalk("folder " + name + ": " + std::strerror(errno));
            dir = std::move(next);
            continue;
        }
        Walk walk;
        walk.dir = std::move(dir);
        walk.folder = folder;
        walk.name = name;
        walk.exists = true;
        walk.entry = entry;
        return walk;
    }
}

// The kernel's sticky-folder rule: in a sticky folder only the owner of an
// entry, the folder's owner or root may remove or replace it.
bool mayReplaceIn(const struct stat& folder, const struct stat& entry, const MachineUser& user) {
    if (user.isRoot() || (folder.st_mode & S_ISVTX) == 0) return true;
    return entry.st_uid == user.uid || folder.st_uid == user.uid;
}

// Whether the user may write the inode `name` of `dir` (whose status is `st`).
bool mayWriteEntry(int dir, const std::string& name, const struct stat& st, const MachineUser& user) {
    if (user.isRoot()) return true;
    Fd path(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (path.get() < 0) return false;
    struct stat now {};
    if (::fstat(path.get(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) return false;
    return permits(path.get(), now, user, kWrite);
}

std::string randomSuffix() {
    static thread_local std::mt19937_64 generator(std::random_device{}());
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

// Writes a new file `name` into `dir` whole or not at all: a hidden
// temporary file beside it (owned by `owner` when the service may give
// files away, with `mode`), its data on the disk, then the rename over the
// name. Returns the refusal, empty when written; what `write` throws goes on
// after the temporary file is removed.
std::string writeBeside(int dir, const std::string& name, uid_t ownerUid, gid_t ownerGid, mode_t mode,
                        const FileWriter& write) {
    const std::string temporary = "." + name + "." + randomSuffix() + ".tmp";
    Fd file(::openat(dir, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) return std::string("create: ") + std::strerror(errno);
    struct Remove {
        int dir;
        const std::string& name;
        bool armed = true;
        ~Remove() {
            if (armed) ::unlinkat(dir, name.c_str(), 0);
        }
    } remove{dir, temporary};
    // Nothing of what the service writes for a user is the service's own.
    if (::geteuid() == 0 && ::fchown(file.get(), ownerUid, ownerGid) != 0)
        return std::string("chown: ") + std::strerror(errno);
    if (::fchmod(file.get(), mode) != 0) return std::string("chmod: ") + std::strerror(errno);
    write(file.get());
    if (::fsync(file.get()) != 0) return std::string("fsync: ") + std::strerror(errno);
    if (::close(file.release()) != 0) return std::string("close: ") + std::strerror(errno);
    if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0)
        return std::string("rename: ") + std::strerror(errno);
    remove.armed = false;
    return {};
}

}  // namespace

OpenedFile openUserFile(const std::string& path, const MachineUser& user,
                        const std::vector<std::filesystem::path>& excluded) {
    const std::vector<DevIno> roots = rootsOf(excluded);
    Walk walk = walkPath(path, user, roots, true, false);
    if (!walk.refusal.empty()) return refuse(std::move(walk.refusal));
    if (!walk.exists) return refuse("no such name");
    // What the name is, before anything is opened: a device or a FIFO may
    // act on open.
    if (!S_ISREG(walk.entry.st_mode)) return refuse("not a regular file");
    Fd file(::openat(walk.dir.get(), walk.name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return refuse(std::string("open: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return refuse(std::string("fstat: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode) || st.st_dev != walk.entry.st_dev || st.st_ino != walk.entry.st_ino)
        return refuse("changed while it was opened");
    if (isExcluded(st, roots)) return refuse("a file of the service");
    if (onPseudoFileSystem(file.get())) return refuse("a file of procfs or sysfs");
    if (!permits(file.get(), st, user, kRead)) return refuse("a file the user may not read");
    // Reads block again: a regular file never has to wait.
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return OpenedFile{file.release(), {}};
}

std::string replaceUserFile(const std::string& path, const MachineUser& user,
                            const std::vector<std::filesystem::path>& excluded, bool createFolders,
                            const FileWriter& write) {
    const std::vector<DevIno> roots = rootsOf(excluded);
    Walk walk = walkPath(path, user, roots, true, createFolders);
    if (!walk.refusal.empty()) return kFolderRefusal + walk.refusal;
    if (!permits(walk.dir.get(), walk.folder, user, kWrite | kSearch))
        return kFolderRefusal + std::string("a folder the user may not write");
    uid_t ownerUid = user.uid;
    gid_t ownerGid = user.gid == static_cast<gid_t>(-1) ? static_cast<gid_t>(user.uid) : user.gid;
    mode_t mode = 0600;
    if (walk.exists) {
        if (!S_ISREG(walk.entry.st_mode)) return "not a regular file";
        if (isExcluded(walk.entry, roots)) return "a file of the service";
        if (!mayWriteEntry(walk.dir.get(), walk.name, walk.entry, user))
            return "a file the user may not write";
        if (!mayReplaceIn(walk.folder, walk.entry, user)) return "another user's file in a sticky folder";
        // The file keeps its owner and mode, as a write into it would.
        ownerUid = walk.entry.st_uid;
        ownerGid = walk.entry.st_gid;
        mode = walk.entry.st_mode & 07777;
    }
    return writeBeside(walk.dir.get(), walk.name, ownerUid, ownerGid, mode, write);
}

std::string moveUserFile(const std::string& source, const std::string& dest, const MachineUser& user,
                         const std::vector<std::filesystem::path>& excluded) {
    const std::vector<DevIno> roots = rootsOf(excluded);
    Walk from = walkPath(source, user, roots, false, false);
    if (!from.refusal.empty()) return "source: " + from.refusal;
    if (!from.exists) return "source: no such name";
    if (isExcluded(from.entry, roots)) return "source: a folder of the service";
    if (!permits(from.dir.get(), from.folder, user, kWrite | kSearch))
        return "source: a folder the user may not write";
    if (!mayReplaceIn(from.folder, from.entry, user)) return "source: another user's file in a sticky folder";
    // A folder that changes its parent has its ".." rewritten: the kernel
    // asks for the right to write it.
    if (S_ISDIR(from.entry.st_mode) && !mayWriteEntry(from.dir.get(), from.name, from.entry, user))
        return "source: a folder the user may not write";

    Walk to = walkPath(dest, user, roots, true, false);
    if (!to.refusal.empty()) return "dest: " + to.refusal;
    Fd targetDir;
    struct stat targetFolder {};
    std::string targetName;
    if (to.exists && S_ISDIR(to.entry.st_mode)) {
        // Into the folder, under the source's own name.
        targetDir = openFolderAt(to.dir.get(), to.name.c_str());
        if (targetDir.get() < 0) return "dest: " + std::string(std::strerror(errno));
        if (::fstat(targetDir.get(), &targetFolder) != 0) return std::string("dest: ") + std::strerror(errno);
        if (isExcluded(targetFolder, roots)) return "dest: a folder of the service";
        targetName = from.name;
    } else {
        targetDir = std::move(to.dir);
        targetFolder = to.folder;
        targetName = to.name;
    }
    if (!permits(targetDir.get(), targetFolder, user, kWrite | kSearch))
        return "dest: a folder the user may not write";
    struct stat target {};
    const bool replacing = ::fstatat(targetDir.get(), targetName.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
    if (replacing) {
        if (isExcluded(target, roots)) return "dest: a folder of the service";
        if (!mayReplaceIn(targetFolder, target, user)) return "dest: another user's file in a sticky folder";
    }

    if (::renameat(from.dir.get(), from.name.c_str(), targetDir.get(), targetName.c_str()) == 0) return {};
    if (errno != EXDEV || !S_ISREG(from.entry.st_mode)) return std::string("rename: ") + std::strerror(errno);

    // Another file system: the target appears whole or not at all, and the
    // source goes only once the target is safe.
    Fd in(::openat(from.dir.get(), from.name.c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.get() < 0) return std::string("source: open: ") + std::strerror(errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || st.st_dev != from.entry.st_dev || st.st_ino != from.entry.st_ino)
        return "source: changed while it was opened";
    if (!permits(in.get(), st, user, kRead)) return "source: a file the user may not read";
    ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
    std::string copyError;
    const std::string refusal =
        writeBeside(targetDir.get(), targetName, st.st_uid, st.st_gid, st.st_mode & 07777, [&](int out) {
            char block[65536];
            for (;;) {
                const ssize_t got = ::read(in.get(), block, sizeof block);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) throw std::system_error(errno, std::system_category(), "read");
                if (got == 0) break;
                for (ssize_t done = 0; done < got;) {
                    const ssize_t put = ::write(out, block + done, static_cast<std::size_t>(got - done));
                    if (put < 0 && errno == EINTR) continue;
                    if (put < 0) throw std::system_error(errno, std::system_category(), "write");
                    done += put;
                }
            }
        });
    if (!refusal.empty()) return refusal;
    if (::unlinkat(from.dir.get(), from.name.c_str(), 0) != 0)
        return std::string("source: unlink: ") + std::strerror(errno);
    return {};
}

std::shared_ptr<const UserFiles> UserFiles::ofThisProcess() {
    return std::make_shared<const UserFiles>(lookUpMachineUser(::geteuid()),
                                             std::vector<std::filesystem::path>{});
}

}  // namespace nuvex::orvo::platform::localuser
