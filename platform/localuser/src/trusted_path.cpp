/*
 * Decides whether accounts outside a trusted set could change a path, and says in words what was
 * found. Both public checks run the same walk from "/", which hands the folders it reaches to
 * Trust for a verdict on owner, mode bits and ACL, and stops at the first finding. They differ in
 * who is trusted and in what the last name may be: one takes the caller's set and wants the path
 * to exist, the other trusts one account besides root and accepts a path not made yet.
 */
#include "localuser/trusted_path.h"

#include "posix_acl.h"

#include "localuser/machine_user.h"

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace nuvex::orvo::platform::localuser {

namespace {

// The write bit of an ACL entry's permissions, laid out as in one rwx digit of a mode.
constexpr unsigned kAclWrite = 2;

std::string userText(uid_t uid) {
    const MachineUser user = lookUpMachineUser(uid);
    return "user " + std::to_string(uid) + (user.name.empty() ? "" : " (" + user.name + ")");
}

std::string groupText(gid_t gid) {
    // A name for the log only: one that does not fit is left out.
    char buffer[4096];
    group entry{};
    group* found = nullptr;
    const bool named = ::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr;
    return "group " + std::to_string(gid) + (named ? " (" + std::string(entry.gr_name) + ")" : "");
}

// Answers who counts as trusted. It keeps only a reference to the writers it is given, so they
// must outlive it.
class Trust {
public:
    explicit Trust(const TrustedWriters& trusted) : trusted_(trusted) {}

    bool account(uid_t uid) const {
        if (uid == 0) return true;
        if (std::find(trusted_.accounts.begin(), trusted_.accounts.end(), uid) != trusted_.accounts.end())
            return true;
        // Reached only for accounts not listed by uid, since it costs a lookup in the account
        // database.
        return trusted_.group && lookUpMachineUser(uid).isMemberOf(*trusted_.group);
    }
    bool group(gid_t gid) const { return trusted_.group && *trusted_.group == gid; }

    // Who else may write `path` (status `st`), or "".
    std::string otherWriter(const std::filesystem::path& path, const struct stat& st) const {
        // The owner is judged before the sticky exception: an owner can change the mode at will,
        // and in a sticky folder may still rename and remove other users' entries.
        if (!account(st.st_uid)) return "belongs to " + userText(st.st_uid);
        // A sticky folder of a trusted owner (as /tmp is root's) lets
        // everyone add names, and nobody rename or remove another's; the
        // next name of the path is then looked at for its own owner.
        const bool openButSticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
        char buffer[4096];
        const ssize_t size = ::lgetxattr(path.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
        // Only a missing ACL, or a file system without them, lets the mode bits decide. Another
        // failure counts as a finding, as does an ACL over 4096 bytes (ERANGE).
        if (size < 0) {
            if (errno != ENODATA && errno != EOPNOTSUPP)
                return std::string("has an ACL that cannot be read: ") + std::strerror(errno);
            if ((st.st_mode & S_IWGRP) != 0 && !group(st.st_gid) && !openButSticky)
                return "is writable by " + groupText(st.st_gid);
            if ((st.st_mode & S_IWOTH) != 0 && !openButSticky) return "is writable by everyone";
            return {};
        }
        // With an ACL present the mode's group bits show its mask, not the owning group's rights,
        // so the entries are read instead.
        const std::optional<AclEntries> acl = parseAcl(buffer, size);
        if (!acl) return "has an ACL that does not parse";
        const auto* entries = acl->entries;
        const std::size_t count = acl->count;
        const unsigned mask = acl->mask;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& entry = entries[i];
            switch (entry.e_tag) {
                case ACL_USER:
                    // The mask limits named users and the group entries: rw (6) under a mask of
                    // r-x (5) leaves 4, without the write bit.
                    if ((entry.e_perm & mask & kAclWrite) != 0 && !account(entry.e_id) && !openButSticky)
                        return "is writable through its ACL by " + userText(entry.e_id);
                    break;
                case ACL_GROUP_OBJ:
                    if ((entry.e_perm & mask & kAclWrite) != 0 && !group(st.st_gid) && !openButSticky)
                        return "is writable by " + groupText(st.st_gid);
                    break;
                case ACL_GROUP:
                    if ((entry.e_perm & mask & kAclWrite) != 0 && !group(entry.e_id) && !openButSticky)
                        return "is writable through its ACL by " + groupText(entry.e_id);
                    break;
                case ACL_OTHER:
                    // The mask does not apply to the entry for everyone else.
                    if ((entry.e_perm & kAclWrite) != 0 && !openButSticky) return "is writable by everyone";
                    break;
                default:
                    break;
            }
        }
        return {};
    }

private:
    const TrustedWriters& trusted_;
};

// Drops empty names and ".", so "/a//./b/" gives "a", "b"; ".." is kept for the walk to resolve.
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

// Works on the text alone: "/a/b" gives "/a", while "/a" and "/" both give "/".
std::string parentOf(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// As many symlinks as the kernel follows in one path (MAXSYMLINKS).
constexpr int kMaxTrustLinks = 40;

// What the last name of a path may be.
enum class Tail {
    // A folder, or nothing yet (made later by its owner).
    FolderOrMissing,
    // A file or a folder that exists.
    Existing,
};

// The walk of both checks: name by name from "/", each folder reached (and
// each that holds a symlink on the way) looked at before the walk goes on,
// symlinks followed as the kernel would; "" when only trusted accounts can
// change any of them.
std::string walkTrusted(const std::filesystem::path& path, const Trust& trust, Tail tail) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return path.string() + ": " + ec.message();
    struct stat st {};
    if (::lstat("/", &st) != 0) return std::string("/: ") + std::strerror(errno);
    if (std::string why = trust.otherWriter("/", st); !why.empty()) return "/ " + why;
    std::string folder = "/";
    std::deque<std::string> rest = namesOf(absolute.string());
    int links = 0;
    while (!rest.empty()) {
        const std::string name = rest.front();
        rest.pop_front();
        if (name == "..") {
            // Going up by text is right because `folder` never contains a symlink, and the folder
            // above was already judged on the way down.
            folder = parentOf(folder);
            continue;
        }
        const std::string next = joined(folder, name);
        if (::lstat(next.c_str(), &st) != 0) {
            const int error = errno;
            if (error == ENOENT && tail == Tail::FolderOrMissing) return {};
            return next + ": cannot be resolved: " + std::strerror(error);
        }
        if (S_ISLNK(st.st_mode)) {
            // The count runs over the whole walk, so links that lead to each other end here.
            if (++links > kMaxTrustLinks) return next + ": too many symlinks";
            std::vector<char> target(PATH_MAX);
            const ssize_t size = ::readlink(next.c_str(), target.data(), target.size());
            if (size < 0) return next + ": " + std::strerror(errno);
            // readlink adds no terminating NUL, so the length comes from its result.
            const std::string text(target.data(), static_cast<std::size_t>(size));
            auto names = namesOf(text);
            // The target's names go before those still to come: at "/a/link/c" with link to
            // "../x", the rest becomes "..", "x", "c" and the walk reaches "/x/c".
            rest.insert(rest.begin(), names.begin(), names.end());
            if (text.starts_with('/')) folder = "/";
            continue;
        }
        // Names from a symlink's target count too, so a file is accepted only when nothing at all
        // is left to walk after it.
        const bool last = rest.empty();
        if (!S_ISDIR(st.st_mode) && !(last && tail == Tail::Existing)) return next + " is not a folder";
        if (std::string why = trust.otherWriter(next, st); !why.empty()) return next + " " + why;
        folder = next;
    }
    return {};
}

}  // namespace

// A path that does not exist is reported as a finding here, not passed over.
std::string untrustedWriter(const std::filesystem::path& path, const TrustedWriters& trusted) {
    return walkTrusted(path, Trust(trusted), Tail::Existing);
}

// No group is trusted, so even a folder of `self` with mode 0775 is reported, unless it is sticky.
std::optional<std::string> foreignWriter(const std::filesystem::path& path, uid_t self) {
    const TrustedWriters own{{self}, std::nullopt};
    std::string why = walkTrusted(path, Trust(own), Tail::FolderOrMissing);
    if (why.empty()) return std::nullopt;
    return why;
}

// Trusts the real uid of this process, the "taskhub" account when it can be looked up, and one
// administrators' group.
TrustedWriters desktopTrustedWriters() {
    TrustedWriters writers;
    writers.accounts.push_back(::getuid());
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r("taskhub", &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        writers.accounts.push_back(entry.pw_uid);
    const char* group = std::getenv("TASKHUB_ADMIN_GROUP");
    // An unset or empty variable falls back to "sudo". A name that matches no group leaves the
    // group empty, and then only the listed accounts and root are trusted.
    writers.group = groupNamed(group != nullptr && *group != '\0' ? group : "sudo");
    return writers;
}

}  // namespace nuvex::orvo::platform::localuser
