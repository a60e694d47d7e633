#include "localuser/user_file.h"

#include "access_acl.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace nuvex::orvo::platform::localuser {

namespace {

constexpr unsigned kRead = 4;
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
    const auto acl = parseAccessAcl(buffer, size);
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

}  // namespace

OpenedFile openUserFile(const std::string& path, const MachineUser& user,
                        const std::vector<std::filesystem::path>& excluded) {
    if (path.empty() || path.find('\0') != std::string::npos) return refuse("empty or holds a NUL byte");
    if (path.front() != '/') return refuse("not an absolute path");
    if (path.size() >= PATH_MAX) return refuse("longer than a path may be");

    std::vector<DevIno> roots;
    for (const auto& root : excluded) {
        struct stat st {};
        if (::stat(root.c_str(), &st) == 0) roots.push_back({st.st_dev, st.st_ino});
    }

    // The walk goes name by name as the kernel's would for the user: each
    // folder searched only when the user may search it, ".." taken from
    // the folder reached so far, a symlink's text walked again in its place
    // (from "/" when it is absolute). Nothing is resolved with the
    // service's rights, and each step is made on the descriptor of the
    // folder before it, so a name changed meanwhile fails the walk instead
    // of moving it.
    Fd dir(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return refuse(std::string("open /: ") + std::strerror(errno));
    std::string rest = path;
    std::size_t at = 0;
    int links = 0;
    for (;;) {
        while (at < rest.size() && rest[at] == '/') ++at;
        if (at == rest.size()) return refuse("does not name a file");
        const std::size_t end = rest.find('/', at);
        const std::string name = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const bool last = end == std::string::npos;
        at = last ? rest.size() : end;

        struct stat folder {};
        if (::fstat(dir.get(), &folder) != 0) return refuse(std::string("fstat: ") + std::strerror(errno));
        if (isExcluded(folder, roots)) return refuse("below a folder of the service");
        // Their rights are not in their mode bits (a /proc/<pid>/cwd is
        // the task's to follow, not everyone's): no path goes through them.
        if (onPseudoFileSystem(dir.get())) return refuse("through procfs or sysfs");
        if (!permits(dir.get(), folder, user, kSearch)) return refuse("a folder the user may not search");

        if (name == "." || name == "..") {
            if (last) return refuse("does not name a file");
            if (name == "..") {
                Fd up = openFolderAt(dir.get(), "..");
                if (up.get() < 0) return refuse(std::string("folder ..: ") + std::strerror(errno));
                dir = std::move(up);
            }
            continue;
        }
        struct stat entry {};
        if (::fstatat(dir.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return refuse(std::string("no such name: ") + std::strerror(errno));
        if (S_ISLNK(entry.st_mode)) {
            if (++links > kMaxSymlinks) return refuse("too many symlinks");
            if (!followsInStickyFolder(folder, entry, user))
                return refuse("another user's symlink in a sticky folder");
            std::string target(PATH_MAX, '\0');
            const ssize_t size = ::readlinkat(dir.get(), name.c_str(), target.data(), target.size());
            if (size <= 0 || static_cast<std::size_t>(size) >= target.size())
                return refuse("symlink unreadable or empty");
            target.resize(static_cast<std::size_t>(size));
            if (target.front() == '/') {
                Fd top(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (top.get() < 0) return refuse(std::string("open /: ") + std::strerror(errno));
                dir = std::move(top);
            }
            rest = target + rest.substr(at);
            at = 0;
            continue;
        }
        if (!last) {
            Fd next = openFolderAt(dir.get(), name.c_str());
            if (next.get() < 0) return refuse("folder " + name + ": " + std::strerror(errno));
            dir = std::move(next);
            continue;
        }

        // What the name is, before anything is opened: a device or a FIFO
        // may act on open.
        if (!S_ISREG(entry.st_mode)) return refuse("not a regular file");
        Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (file.get() < 0) return refuse(std::string("open: ") + std::strerror(errno));
        struct stat st {};
        if (::fstat(file.get(), &st) != 0) return refuse(std::string("fstat: ") + std::strerror(errno));
        if (!S_ISREG(st.st_mode) || st.st_dev != entry.st_dev || st.st_ino != entry.st_ino)
            return refuse("changed while it was opened");
        if (isExcluded(st, roots)) return refuse("a file of the service");
        if (onPseudoFileSystem(file.get())) return refuse("a file of procfs or sysfs");
        if (!permits(file.get(), st, user, kRead)) return refuse("a file the user may not read");
        // Reads block again: a regular file never has to wait.
        ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
        return OpenedFile{file.release(), {}};
    }
}

}  // namespace nuvex::orvo::platform::localuser
