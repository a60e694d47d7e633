/*
 * Reads accounts and groups from the system database through its reentrant calls. A user that was
 * looked up keeps the primary group apart from the group list, and the membership test checks both
 * without asking the database again.
 */
#include "localuser/machine_user.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace nuvex::orvo::platform::localuser {

namespace {

// The buffer size the account functions ask for, with a fallback when the
// system gives none.
std::size_t accountBufferSize(int name) {
    const long size = ::sysconf(name);
    return size > 0 ? static_cast<std::size_t>(size) : 16384;
}

}  // namespace

bool MachineUser::isMemberOf(gid_t group) const {
    return group == gid || std::find(groups.begin(), groups.end(), group) != groups.end();
}

MachineUser lookUpMachineUser(uid_t uid) {
    MachineUser user;
    user.uid = uid;
    std::vector<char> buffer(accountBufferSize(_SC_GETPW_R_SIZE_MAX));
    passwd entry{};
    passwd* found = nullptr;
    int rc = 0;
    // ERANGE means the record did not fit, so 16384 bytes become 32768 and the call is made again.
    while ((rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // An unknown account, or a failed lookup, comes back with only its uid filled in.
    if (rc != 0 || found == nullptr) return user;
    user.name = entry.pw_name;
    user.gid = entry.pw_gid;
    int count = 32;
    user.groups.resize(static_cast<std::size_t>(count));
    // When the list is too short the call fails and leaves the needed number in `count`: for 40
    // groups the try with 32 fails and the next has room for 40.
    while (::getgrouplist(entry.pw_name, entry.pw_gid, user.groups.data(), &count) < 0)
        user.groups.resize(static_cast<std::size_t>(count));
    user.groups.resize(static_cast<std::size_t>(count));
    return user;
}

std::optional<gid_t> groupNamed(std::string_view name) {
    const std::string text(name);
    std::vector<char> buffer(accountBufferSize(_SC_GETGR_R_SIZE_MAX));
    group entry{};
    group* found = nullptr;
    int rc = 0;
    while ((rc = ::getgrnam_r(text.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || found == nullptr) return std::nullopt;
    return entry.gr_gid;
}

}  // namespace nuvex::orvo::platform::localuser
