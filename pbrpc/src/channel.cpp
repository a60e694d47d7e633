#include "pbrpc/channel.h"

#include "user_info.h"

#include "pbrpc/error.h"
#include "utils/exception.h"

#include <boost/lexical_cast.hpp>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <sstream>

namespace nuvex::orvo::pbrpc {

namespace {

using http::client::IRequest;

const std::string* findHeader(const IRequest::Headers& headers, const char* name) {
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
}

// The transport names the URL of a failed request in the detail text; it
// leaves here without user:password.
void scrubUrl(std::system_error& failure) {
    auto* info = dynamic_cast<boost::exception*>(&failure);
    if (!info) return;
    const std::string* url = specificErrorMessage(*info);
    if (!url) return;
    std::string clean = withoutUserInfo(*url);
    if (clean != *url) *info << SpecificErrorMessage(std::move(clean));
}

// Hands the error triple of a failed call to the handler, which may throw
// the local error in its place.
void onFailure(const ErrorHandler& errorHandler, const IRequest& request, const std::system_error& failure) {
    if (!errorHandler) return;
    // Only the final answer counts: a redirect on the way may carry headers of its own.
    const IRequest::Headers& headers = request.finalResponseHeaders();
    const std::string* code = findHeader(headers, "X-ORVO-Error-Code");
    const std::string* category = findHeader(headers, "X-ORVO-Error-Category");
    if (code && category) {
        const std::string* message = findHeader(headers, "X-ORVO-Error-Message");
        errorHandler(boost::lexical_cast<std::int32_t>(*code), *category, message ? *message : std::string());
        return;
    }
    if (const std::string* uri = findHeader(headers, "X-Uri")) {
        errorHandler(failure.code().value(), nginx::errorCategory().name(), withoutUserInfo(*uri));
    }
}

}  // namespace

Channel::Channel(http::client::IRequestFactory* factory,
                 const std::shared_ptr<IHeaderProvider>& headerProvider, ErrorHandler errorHandler)
    : factory_(factory), errorHandler_(std::move(errorHandler)), headerProvider_(headerProvider) {}

Channel::~Channel() = default;

std::shared_ptr<IRequest> Channel::prepare(const google::protobuf::MethodDescriptor* method) const {
    std::shared_ptr<IRequest> call = factory_->create();
    if (headerProvider_) {
        IRequest::Headers& headers = call->requestHeaders();
        headers.emplace("Authorization", headerProvider_->authorization());
        // An empty Expect keeps the transport from waiting for "100 Continue".
        headers.emplace("Expect", "");
        call->setSecureClearRequestHeaders(true);
    }
    // The method name goes in as the schema spells it, unescaped.
    call->setPathQuery(path_ + "?method=" + method->name());
    call->requestHeaders().emplace("Content-Type", "application/octet-stream");
    return call;
}

void Channel::CallMethod(const google::protobuf::MethodDescriptor* method, google::protobuf::RpcController*,
                         const google::protobuf::Message* request, google::protobuf::Message* response,
                         google::protobuf::Closure* done) {
    std::shared_ptr<IRequest> call = prepare(method);
    // The string stream holds the binary form as its own buffer: the
    // transport sends a body it finds whole in the buffer in place.
    std::istringstream requestBody(request->SerializeAsString());
    call->setRequestBody(requestBody);
    std::ostringstream responseBody;
    call->setResponseBody(responseBody);

    try {
        call->post();
    } catch (std::system_error& failure) {
        scrubUrl(failure);
        onFailure(errorHandler_, *call, failure);
        throw;
    }

    if (!response->ParseFromString(std::move(responseBody).str()))
        ORVO_THROW(Exception(Error::InvalidResponse));
    if (done) done->Run();
}

void Channel::asyncCallMethod(const google::protobuf::MethodDescriptor* method,
                              const google::protobuf::Message& request, google::protobuf::Message* response,
                              Completion completion) {
    // The bodies live with the completion, which the transfer keeps until it has run.
    struct Bodies {
        std::istringstream request;
        std::ostringstream response;
    };
    auto bodies = std::make_shared<Bodies>();
    std::shared_ptr<IRequest> call = prepare(method);
    bodies->request.str(request.SerializeAsString());
    call->setRequestBody(bodies->request);
    call->setResponseBody(bodies->response);
    call->asyncPerform(IRequest::Post,
                       [call, bodies, response, errorHandler = errorHandler_,
                        completion = std::move(completion)](int, const std::exception_ptr& error) {
                           std::exception_ptr failure;
                           try {
                               if (error) {
                                   try {
                                       std::rethrow_exception(error);
                                   } catch (std::system_error& e) {
                                       scrubUrl(e);
                                       onFailure(errorHandler, *call, e);
                                       throw;
                                   }
                               }
                               if (!response->ParseFromString(std::move(bodies->response).str()))
                                   ORVO_THROW(Exception(Error::InvalidResponse));
                           } catch (...) {
                               failure = std::current_exception();
                           }
                           completion(failure);
                       });
}

}  // namespace nuvex::orvo::pbrpc
