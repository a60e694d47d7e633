// The RPC channel of the platform's protobuf services over HTTP.
//
// A generated stub calls CallMethod, which makes one request with the
// factory, POSTs the binary request message to the factory's base URL, the
// service path and "?method=" with the method's name, waits for the reply and
// parses the binary reply message into the response. A failed exchange
// (an HTTP status from 400 to 599, or a transport failure) hands the error
// triple of the reply headers ("X-ORVO-Error-Code", "X-ORVO-Error-Category",
// "X-ORVO-Error-Message"), or the front proxy's "X-Uri" under the category
// "nginx", to the error handler; the handler may throw the local error, and
// when it returns the original failure is rethrown. A reply that does not
// parse throws "pbrpc" 1.
//
//   auto stub = pbrpc::makeStub<service::data::proto::Data_Stub>(&factory, nullptr, thrower);
//   stub.getCertificate(nullptr, &request, &response, nullptr);  // blocks
//
// Stubs are made only through makeStub (pbrpc/stub.h), which names the
// service path and lets the stub own its channel. The factory is not owned
// and must outlive the channel.
//
// No credential reaches an error detail: the URL that the transport attaches
// to a failure loses any user:password before it is rethrown, and the
// "Authorization" value of a header provider travels in headers that are
// wiped when the request dies.
//
// A channel keeps no state between calls; a stub and its channel belong to
// one thread at a time, but calls on separate stubs over one factory may run
// at the same time.
#pragma once

#include "netcall/request_factory.h"

#include <google/protobuf/service.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace nuvex::orvo::pbrpc {

// Called with (code, category name, message) of a failed call.
using ErrorHandler = std::function<void(int code, const std::string& category, const std::string& message)>;

// Gives the "Authorization" value of every call of a channel.
class IHeaderProvider {
public:
    virtual ~IHeaderProvider() = default;
    virtual std::string authorization() const = 0;
};

class Channel final : public google::protobuf::RpcChannel {
public:
    Channel(http::client::IRequestFactory* factory, const std::shared_ptr<IHeaderProvider>& headerProvider,
            ErrorHandler errorHandler);
    ~Channel() override;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // The service path, such as "/nuvex/orvo/service/data/proto/Data".
    void setPath(std::string path) { path_ = std::move(path); }
    const std::string& path() const { return path_; }

    // Returns when the call is over; runs `done`, when given, only after a
    // reply that parsed. The controller is not used.
    void CallMethod(const google::protobuf::MethodDescriptor* method,
                    google::protobuf::RpcController* controller, const google::protobuf::Message* request,
                    google::protobuf::Message* response, google::protobuf::Closure* done) override;

    // The same call without a waiting thread: the request is serialised
    // before this returns, and `completion` runs once, on the factory's I/O
    // context (before this returns on a factory without one), with null
    // after a reply that parsed into `response`, else with the failure as
    // CallMethod would throw it. `response` must live until then; the
    // channel need not, but the factory must.
    using Completion = std::function<void(const std::exception_ptr& failure)>;
    void asyncCallMethod(const google::protobuf::MethodDescriptor* method,
                         const google::protobuf::Message& request, google::protobuf::Message* response,
                         Completion completion);

private:
    std::shared_ptr<http::client::IRequest> prepare(const google::protobuf::MethodDescriptor* method) const;

    http::client::IRequestFactory* factory_;
    std::string path_;
    ErrorHandler errorHandler_;
    std::shared_ptr<IHeaderProvider> headerProvider_;
};

}  // namespace nuvex::orvo::pbrpc
