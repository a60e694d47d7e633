// ProtoRpcController: the RPC controller of one local call. It carries the
// caller's application session (from the checked bearer token), and for a
// call without a token the caller's machine user (from the kernel), to the
// service and the call's error back to the reply.
//
// Services report a failure with setFailed(std::current_exception()) before
// they run the done closure. The library's own SetFailed(text), which the
// generated base class calls for a method that a service does not
// implement, records the text as "client_core" code 1, so that such a call
// answers with the error headers rather than an empty success. The other
// virtual operations do nothing, but IsCanceled: a caller that has closed or
// reset its connection before the reply has cancelled the call, and a
// service that waits learns it with whenCanceled; a service whose reply
// hands something over learns whether it was written with
// whenReplyWritten.
//
// Written by the service before it runs the done closure, read by the
// closure afterwards: no lock.
#pragma once

#include "localuser/machine_user.h"

#include <boost/uuid/uuid.hpp>
#include <google/protobuf/service.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nuvex::orvo::client::http_server {
class Request;
}

namespace nuvex::orvo::client::core {

class ProtoRpcController final : public google::protobuf::RpcController {
public:
    struct ErrorRecord {
        std::int32_t code = 0;
        std::string category;
        std::string message;
    };

    void Reset() override {}
    bool Failed() const override { return false; }
    std::string ErrorText() const override { return {}; }
    void StartCancel() override {}
    void SetFailed(const std::string& reason) override;
    bool IsCanceled() const override;
    void NotifyOnCancel(google::protobuf::Closure*) override {}
    // Calls `callback` once, on an I/O thread, when the caller goes before
    // the reply is sent (at once when it has gone already); never after the
    // reply. The callback must not hold the call. Nothing for a call
    // without a connection.
    void whenCanceled(std::function<void()> callback);
    // Calls `callback` once, on an I/O thread, when the write of the reply
    // ends: whether the whole reply went to the caller's connection. Given
    // before the done closure runs. False, and nothing is called, for a
    // call without a connection.
    bool whenReplyWritten(std::function<void(bool written)> callback);

    // A std::system_error gives its code, its category's name and the
    // category's text for the code, followed by ": " and what the thrower
    // said of the fault: the document-data path and the invalid-files path
    // for "workflow" 27, the argument name for 21, the member's path for 19,
    // the unknown member for 13; for every other error its details (else its
    // specific message) and argument name, or a file-system error's path.
    // Any other exception is "client_core" 1 with its own text.
    void setFailed(const std::exception_ptr& error);
    const std::optional<ErrorRecord>& error() const { return error_; }

    // Headers that a successful reply carries besides its own.
    std::vector<std::pair<std::string, std::string>> replyHeaders;

    // All zero until a bearer token has been checked.
    boost::uuids::uuid appSessionId{};
    // Set for the calls that need no token; none when the kernel did not
    // know the connection's owner.
    std::optional<platform::localuser::MachineUser> caller;
    // The call's connection, set by the call's invoker, which holds it.
    http_server::Request* connection = nullptr;

private:
    std::optional<ErrorRecord> error_;
};

}  // namespace nuvex::orvo::client::core
