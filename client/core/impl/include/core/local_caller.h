// Who calls the local API: the machine user behind a request's loopback
// connection, as the kernel's socket table records the owner of the peer's
// socket, and whether that user administers the service.
//
// Nothing in the request counts: a header, a token or a body cannot name a
// machine user. Any thread.
#pragma once

#include "localuser/machine_user.h"
#include "localuser/trusted_path.h"

#include <optional>
#include <string>

namespace nuvex::orvo::client::http_server {
class Request;
}

namespace nuvex::orvo::client::core {

// The caller's account, or none when the kernel knows no owner of the
// peer's socket (it has gone, or the table cannot be asked: logged).
std::optional<platform::localuser::MachineUser> localCaller(const http_server::Request& request);

// The machine users who may change what the service does for everyone
// (the global settings, the workflow definitions): root and the members of
// one group, Debian's
// "sudo" unless the service is told another (TASKHUB_ADMIN_GROUP).
class Administrators {
public:
    static constexpr const char* kDefaultGroup = "sudo";

    explicit Administrators(std::string group = kDefaultGroup) : group_(std::move(group)) {}

    // The group named by TASKHUB_ADMIN_GROUP when set and not empty.
    static Administrators fromEnvironment();

    const std::string& group() const { return group_; }
    bool include(const platform::localuser::MachineUser& user) const;
    // Those who may change what every person's session runs: root, the
    // service's own account and the group (when it exists).
    platform::localuser::TrustedWriters writers() const;

private:
    std::string group_;
};

}  // namespace nuvex::orvo::client::core
