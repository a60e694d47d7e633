#include "localuser/trusted_path.h"

#include "posix_acl.h"

#include "localuser/machine_user.h"

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace nuvex::orvo::platform::localuser {

namespace {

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

class Trust {
public:
    explicit Trust(const TrustedWriters& trusted) : trusted_(trusted) {}

    bool account(uid_t uid) const {
        if (uid == 0) return true;
        if (std::find(trusted_.accounts.begin(), trusted_.accounts.end(), uid) != trusted_.accounts.end())
            return true;
        return trusted_.group && lookUpMachineUser(uid).isMemberOf(*trusted_.group);
    }
    bool group(gid_t gid) const { return trusted_.group && *trusted_.group == gid; }

    // Who else may write `path` (status `st`), or "".
    std::string otherWriter(const std::filesystem::path& path, const struct stat& st) const {
        if (!account(st.st_uid)) return "belongs to " + userText(st.st_uid);
        // A sticky folder of root's lets everyone add names, and nobody
        // rename or remove another's.
        const bool openButSticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0;
        char buffer[4096];
        const ssize_t size = ::lgetxattr(path.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
        if (size < 0) {
            if (errno != ENODATA && errno != EOPNOTSUPP)
                return std::string("ACL unreadable: ") + std::strerror(errno);
            if ((st.st_mode & S_IWGRP) != 0 && !group(st.st_gid) && !openButSticky)
                return "writable by " + groupText(st.st_gid);
            if ((st.st_mode & S_IWOTH) != 0 && !openButSticky) return "writable by everyone";
            return {};
        }
        const std::optional<AclEntries> acl = parseAcl(buffer, size);
        if (!acl) return "ACL unreadable";
        const auto* entries = acl->entries;
        const std::size_t count = acl->count;
        const unsigned mask = acl->mask;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& entry = entries[i];
            switch (entry.e_tag) {
                case ACL_USER:
                    if ((entry.e_perm & mask & kAclWrite) != 0 && !account(entry.e_id) && !openButSticky)
                        return "writable through its ACL by " + userText(entry.e_id);
                    break;
                case ACL_GROUP_OBJ:
                    if ((entry.e_perm & mask & kAclWrite) != 0 && !group(st.st_gid) && !openButSticky)
                        return "writable by " + groupText(st.st_gid);
                    break;
                case ACL_GROUP:
                    if ((entry.e_perm & mask & kAclWrite) != 0 && !group(entry.e_id) && !openButSticky)
                        return "writable through its ACL by " + groupText(entry.e_id);
                    break;
                case ACL_OTHER:
                    if ((entry.e_perm & kAclWrite) != 0 && !openButSticky) return "writable by everyone";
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

}  // namespace

std::string untrustedWriter(const std::filesystem::path& path, const TrustedWriters& trusted) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) return path.string() + ": cannot be resolved: " + error.message();
    const Trust trust(trusted);
    for (std::filesystem::path at = resolved;; at = at.parent_path()) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) return at.string() + ": " + std::strerror(errno);
        if (std::string why = trust.otherWriter(at, st); !why.empty()) return at.string() + " " + why;
        if (at == at.root_path() || at.parent_path() == at) return {};
    }
}

TrustedWriters desktopTrustedWriters() {
    TrustedWriters writers;
    writers.accounts.push_back(::getuid());
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r("taskhub", &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        writers.accounts.push_back(entry.pw_uid);
    const char* group = std::getenv("TASKHUB_ADMIN_GROUP");
    writers.group = groupNamed(group != nullptr && *group != '\0' ? group : "sudo");
    return writers;
}

}  // namespace nuvex::orvo::platform::localuser
