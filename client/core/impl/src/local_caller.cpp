/*
 * Finds the machine user behind a local connection from the uid of its peer, and decides who
 * counts as an administrator: root, or a member of one configured group.
 */
#include "core/local_caller.h"

#include "http_server/request.h"
#include "localuser/socket_owner.h"
#include "utils/log.h"

#include <cstdlib>
#include <unistd.h>

namespace nuvex::orvo::client::core {

namespace localuser = platform::localuser;

std::optional<localuser::MachineUser> localCaller(const http_server::Request& request) {
    std::error_code unknown;
    const std::optional<uid_t> uid = request.peerOwner(unknown);
    if (unknown) ORVO_LOG(error) << "the owner of a local connection is not known: " << unknown.message();
    // No owner means no caller, whether or not an error was reported.
    if (!uid) return std::nullopt;
    return localuser::lookUpMachineUser(*uid);
}

Administrators Administrators::fromEnvironment() {
    const char* group = std::getenv("TASKHUB_ADMIN_GROUP");
    // A variable that is set but empty counts as unset.
    return Administrators(group && *group ? group : kDefaultGroup);
}

bool Administrators::include(const localuser::MachineUser& user) const {
    // Root passes before the lookup, so a missing group does not shut it out.
    if (user.isRoot()) return true;
    const auto gid = localuser::groupNamed(group_);
    return gid && user.isMemberOf(*gid);
}

localuser::TrustedWriters Administrators::writers() const {
    return localuser::TrustedWriters{{::geteuid()}, localuser::groupNamed(group_)};
}

}  // namespace nuvex::orvo::client::core
