// Calls of the platform made by the workflow run-time: an RPC method of a
// platform service, a plain POST and a plain GET, each either suspending the calling
// coroutine while the transfer runs (with a yield context) or blocking the
// calling thread (without). Failures are those of the RPC channel: the error
// triple of a failed reply goes through RpcErrorThrower, the front proxy's
// "X-Uri" becomes "nginx", anything else is the transport's error; a reply
// that does not parse is "pbrpc" 1. Offloaded work runs a blocking function
// on another executor while the coroutine waits.
#pragma once

#include "abstract_workflow/yield_context.h"
#include "netcall/request_factory.h"

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <optional>
#include <string>

namespace google::protobuf {
class Message;
}

namespace nuvex::orvo::client::core::aux {

using OptionalYield = std::optional<abstract_workflow::YieldContext>;

// POSTs `request` in binary form to `servicePath` + "?method=" + `method`.
void callRemote(const http::client::IRequestFactory& factory, const std::string& servicePath,
                const std::string& method, const google::protobuf::Message& request,
                google::protobuf::Message& response, const OptionalYield& yield);

// POSTs `body` to `pathQuery`; the reply's body is read and dropped.
void postRemote(const http::client::IRequestFactory& factory, const std::string& pathQuery,
                const std::string& body, const OptionalYield& yield);

// GETs `pathQuery` and returns the response body.
std::string getRemote(const http::client::IRequestFactory& factory, const std::string& pathQuery,
                      const OptionalYield& yield);

// Runs `work` on `executor` and suspends the coroutine until it is over; its
// exception is rethrown here. Without a yield context `work` runs inline.
void runElsewhere(const boost::asio::any_io_executor& executor, const std::function<void()>& work,
                  const OptionalYield& yield);

}  // namespace nuvex::orvo::client::core::aux
