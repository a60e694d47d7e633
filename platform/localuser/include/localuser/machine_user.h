// MachineUser: a user account of this machine as the service sees a local
// caller: the user id, the primary group and every group the account
// belongs to (from the account database, at the time of the look-up).
//
// A value type; the look-ups may be called from any thread (they use the
// reentrant account functions).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::platform::localuser {

struct MachineUser {
    uid_t uid = static_cast<uid_t>(-1);
    // (gid_t)-1 when the account database does not know the user.
    gid_t gid = static_cast<gid_t>(-1);
    // Supplementary groups, the primary one included.
    std::vector<gid_t> groups;
    std::string name;

    bool isRoot() const { return uid == 0; }
    bool isMemberOf(gid_t group) const;
};

// The account of `uid`. A user id without an account entry gives a user of
// no group, so that only the "other" rights of a file apply to it.
MachineUser lookUpMachineUser(uid_t uid);

// The id of the group named `name`, or none.
std::optional<gid_t> groupNamed(std::string_view name);

}  // namespace nuvex::orvo::platform::localuser
