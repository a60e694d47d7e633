/*
 * Carries the run-time's HTTP calls to the platform and turns their failures into exceptions.
 * callRemote, postRemote and getRemote set up a request, then hand it to perform, which either
 * blocks or goes through performSuspending. On a std::system_error, perform lets throwRemoteError
 * look at the reply headers before it rethrows the original. Body streams are locals of the
 * calling function, which works because perform does not return until the transfer is over.
 * runElsewhere uses the same suspend-and-post-back scheme for an ordinary function instead of a
 * transfer.
 */
#include "remote_call.h"

#include "abstract_workflow/asio_yield.h"
#include "core/rpc_error_thrower.h"
#include "pbrpc/error.h"
#include "utils/exception.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/lexical_cast.hpp>
#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <tuple>

namespace nuvex::orvo::client::core::aux {

namespace asio = boost::asio;
using http::client::IRequest;

namespace {

// Null means the header is absent, which differs from present but empty. The pointer refers into
// `headers` and lasts no longer than that entry.
const std::string* findHeader(const IRequest::Headers& headers, const char* name) {
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
}

// Throws the platform's own error when the failed reply names one.
void throwRemoteError(const IRequest& request, const std::system_error& failure) {
    const IRequest::Headers& headers = request.finalResponseHeaders();
    const std::string* code = findHeader(headers, "X-ORVO-Error-Code");
    const std::string* category = findHeader(headers, "X-ORVO-Error-Category");
    if (code && category) {
        std::int32_t value = 0;
        // Conversion reports failure instead of throwing: "17" gives 17, while "17x" or
        // "99999999999" leaves through the return below, so perform rethrows the transport's
        // error.
        if (boost::conversion::try_lexical_convert(*code, value)) {
            const std::string* message = findHeader(headers, "X-ORVO-Error-Message");
            RpcErrorThrower{}(value, *category, message ? *message : std::string());
        }
        return;
    }
    // Reached only when the code or the category is missing, so a full pair takes precedence over
    // X-Uri even if its code is not a number.
    if (const std::string* uri = findHeader(headers, "X-Uri"))
        RpcErrorThrower{}(failure.code().value(), "nginx", *uri);
}

// The transfer's completion arrives on a transport thread; the coroutine
// resumes on its own executor.
void performSuspending(IRequest& request, IRequest::Method method,
                       const abstract_workflow::YieldContext& yield) {
    const auto& asioYield = abstract_workflow::asioYield(yield);
    auto [status, error] = asio::async_initiate<const asio::yield_context&, void(int, std::exception_ptr)>(
        [&request, method](auto handler) {
            using Handler = decltype(handler);
            // The handler is move-only and may be called once; sharing it lets `resume` be copied
            // into both the callback and the catch path.
            auto shared = std::make_shared<Handler>(std::move(handler));
            // Keeps the coroutine's executor from running out of work while the transfer is
            // pending elsewhere.
            auto work = std::make_shared<asio::executor_work_guard<asio::associated_executor_t<Handler>>>(
                asio::get_associated_executor(*shared));
            auto resume = [shared, work](int status, std::exception_ptr error) {
                asio::post(work->get_executor(),
                           [shared, status, error]() mutable { (*shared)(status, std::move(error)); });
            };
            try {
                request.asyncPerform(
                    method, [resume](int status, const std::exception_ptr& error) { resume(status, error); });
            } catch (...) {
                // A failure to start the transfer is delivered as a completion too, otherwise the
                // coroutine would have nothing to wake it.
                resume(0, std::current_exception());
            }
        },
        asioYield);
    (void)status;
    // Rethrown on the coroutine's own stack, so perform's catch treats it like a blocking failure.
    if (error) std::rethrow_exception(error);
}

void perform(IRequest& request, const OptionalYield& yield, IRequest::Method method = IRequest::Post) {
    try {
        if (yield)
            performSuspending(request, method, *yield);
        else
            request.perform(method);
    } catch (const std::system_error& failure) {
        // Returns when the headers name no usable error; the bare `throw` then passes on the
        // original exception.
        throwRemoteError(request, failure);
        throw;
    }
}

}  // namespace

void callRemote(const http::client::IRequestFactory& factory, const std::string& servicePath,
                const std::string& method, const google::protobuf::Message& request,
                google::protobuf::Message& response, const OptionalYield& yield) {
    std::shared_ptr<IRequest> call = factory.create();
    call->setPathQuery(servicePath + "?method=" + method);
    call->requestHeaders().emplace("Content-Type", "application/octet-stream");
    // Serialised into the stream's own buffer, which the transport sends in
    // place; the reply is parsed from the buffer it was written into.
    std::string bytes;
    request.SerializeToString(&bytes);
    std::istringstream requestBody(std::move(bytes));
    call->setRequestBody(requestBody);
    std::ostringstream responseBody;
    call->setResponseBody(responseBody);
    perform(*call, yield);
    // Calling str() on an rvalue moves the buffer out instead of copying it. An empty body still
    // parses if the message has no required fields, leaving `response` cleared.
    if (!response.ParseFromString(std::move(responseBody).str()))
        ORVO_THROW(Exception(pbrpc::Error::InvalidResponse));
}

void postRemote(const http::client::IRequestFactory& factory, const std::string& pathQuery,
                const std::string& body, const OptionalYield& yield) {
    std::shared_ptr<IRequest> call = factory.create();
    call->setPathQuery(pathQuery);
    std::stringstream requestBody(body);
    call->setRequestBody(requestBody);
    std::stringstream responseBody;
    call->setResponseBody(responseBody);
    perform(*call, yield);
}

std::string getRemote(const http::client::IRequestFactory& factory, const std::string& pathQuery,
                      const OptionalYield& yield) {
    std::shared_ptr<IRequest> call = factory.create();
    call->setPathQuery(pathQuery);
    std::stringstream responseBody;
    call->setResponseBody(responseBody);
    perform(*call, yield, IRequest::Get);
    return std::move(responseBody).str();
}

void runElsewhere(const asio::any_io_executor& executor, const std::function<void()>& work,
                  const OptionalYield& yield) {
    // Here `executor` is not used and an exception from `work` reaches the caller directly.
    if (!yield) {
        work();
        return;
    }
    auto error = asio::async_initiate<const asio::yield_context&, void(int, std::exception_ptr)>(
        [&executor, &work](auto handler) {
            using Handler = decltype(handler);
            auto shared = std::make_shared<Handler>(std::move(handler));
            auto guard = std::make_shared<asio::executor_work_guard<asio::associated_executor_t<Handler>>>(
                asio::get_associated_executor(*shared));
            // Holding `work` by reference is enough, since the caller's frame stays suspended
            // until the handler runs.
            asio::post(executor, [shared, guard, &work] {
                std::exception_ptr failure;
                try {
                    work();
                } catch (...) {
                    failure = std::current_exception();
                }
                // Posts back so the coroutine resumes on its own executor, not on the one that ran
                // `work`; the 0 only fills the signature.
                asio::post(guard->get_executor(),
                           [shared, failure]() mutable { (*shared)(0, std::move(failure)); });
            });
        },
        abstract_workflow::asioYield(*yield));
    if (std::get<1>(error)) std::rethrow_exception(std::get<1>(error));
}

}  // namespace nuvex::orvo::client::core::aux
