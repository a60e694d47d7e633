// RpcErrorThrower: the error handler of every channel the core opens to the
// platform. It turns a received error triple back into an Exception of the
// core's own category of the same name (compared exactly), or into
// "client_core" 8 ("server error") with the message for any other name.
// Stateless; any thread.
#pragma once

#include <string>

namespace nuvex::orvo::client::core {

struct RpcErrorThrower {
    [[noreturn]] void operator()(int code, const std::string& category, const std::string& message) const;
};

}  // namespace nuvex::orvo::client::core
