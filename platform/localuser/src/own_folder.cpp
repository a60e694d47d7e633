#include "localuser/own_folder.h"

#include "access_acl.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unistd.h>
#include <vector>

namespace nuvex::orvo::platform::localuser {

namespace {

constexpr unsigned kAclWrite = 2;

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Who besides the owner may write `folder` through its ACL or its mode
// bits; empty when nobody. `self` and root named in an ACL entry count as
// the owner.
std::string otherWriters(const std::string& folder, const struct stat& st, uid_t self) {
    char buffer[4096];
    const ssize_t size = ::getxattr(folder.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
    if (size < 0) {
        if (errno != ENODATA && errno != EOPNOTSUPP)
            return std::string("an ACL that cannot be read (") + std::strerror(errno) + ")";
        if (st.st_mode & S_IWOTH) return "writable by every account (mode " + modeText(st.st_mode) + ")";
        if (st.st_mode & S_IWGRP)
            return "writable by group " + std::to_string(st.st_gid) + " (mode " + modeText(st.st_mode) + ")";
        return {};
    }
    const auto acl = parseAccessAcl(buffer, size);
    if (!acl) return "an ACL that does not parse";
    const unsigned mask = acl->mask;
    for (std::size_t i = 0; i < acl->count; ++i) {
        const auto& entry = acl->entries[i];
        switch (entry.e_tag) {
            case ACL_USER:
                if ((entry.e_perm & mask & kAclWrite) && entry.e_id != 0 && entry.e_id != self)
                    return "writable by user " + std::to_string(entry.e_id) + " (ACL)";
                break;
            case ACL_GROUP_OBJ:
                if (entry.e_perm & mask & kAclWrite)
                    return "writable by group " + std::to_string(st.st_gid) + " (ACL)";
                break;
            case ACL_GROUP:
                if (entry.e_perm & mask & kAclWrite)
                    return "writable by group " + std::to_string(entry.e_id) + " (ACL)";
                break;
            case ACL_OTHER:
                if (entry.e_perm & kAclWrite) return "writable by every account (ACL)";
                break;
            default:
                break;
        }
    }
    return {};
}

// Why `folder` is not root's or `self`'s alone to change; empty when it is.
std::string folderExposure(const std::string& folder, const struct stat& st, uid_t self) {
    if (st.st_uid != 0 && st.st_uid != self) return "owned by uid " + std::to_string(st.st_uid);
    std::string writers = otherWriters(folder, st, self);
    // In a sticky folder the others may add names of their own, but not
    // take away or rename one of the owner's.
    if (!writers.empty() && (st.st_mode & S_ISVTX)) return {};
    return writers;
}

std::deque<std::string> namesOf(const std::string& path) {
    std::deque<std::string> names;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = path.find('/', at);
        const std::string name = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!name.empty() && name != ".") names.push_back(name);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return names;
}

std::string parentOf(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// As many symlinks as the kernel follows in one path (MAXSYMLINKS).
constexpr int kMaxFolderLinks = 40;

}  // namespace

std::optional<std::string> foreignWriter(const std::filesystem::path& path, uid_t self) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return path.string() + ": " + ec.message();
    // The walk keeps a path without symlinks to the folder reached so far,
    // each folder on it looked at once it is reached.
    std::string folder = "/";
    struct stat st {};
    if (::lstat("/", &st) != 0) return std::string("/: ") + std::strerror(errno);
    if (std::string why = folderExposure("/", st, self); !why.empty()) return "/ is " + why;
    std::deque<std::string> rest = namesOf(absolute.string());
    int links = 0;
    while (!rest.empty()) {
        const std::string name = rest.front();
        rest.pop_front();
        if (name == "..") {
            folder = parentOf(folder);
            continue;
        }
        const std::string next = joined(folder, name);
        if (::lstat(next.c_str(), &st) != 0) {
            // What does not exist yet is made later, by its owner.
            if (errno == ENOENT) return std::nullopt;
            return next + ": " + std::strerror(errno);
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxFolderLinks) return next + ": too many symlinks";
            std::vector<char> target(PATH_MAX);
            const ssize_t size = ::readlink(next.c_str(), target.data(), target.size());
            if (size < 0) return next + ": " + std::strerror(errno);
            const std::string text(target.data(), static_cast<std::size_t>(size));
            auto names = namesOf(text);
            rest.insert(rest.begin(), names.begin(), names.end());
            if (text.starts_with('/')) folder = "/";
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return next + " is not a folder";
        if (std::string why = folderExposure(next, st, self); !why.empty()) return next + " is " + why;
        folder = next;
    }
    return std::nullopt;
}

}  // namespace nuvex::orvo::platform::localuser
