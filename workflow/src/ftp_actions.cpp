#include "workflow/ftp_actions.h"

#include "abstract_workflow/asio_yield.h"
#include "abstract_workflow/error.h"
#include "utils/exception.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

namespace nuvex::orvo::workflow::ftp_detail {

namespace asio = boost::asio;

void runFtpRequest(const abstract_workflow::YieldContext* yield, NotificationSignal& notification,
                   const std::function<bool()>& stopped,
                   const std::shared_ptr<ftp::client::FtpRequest>& request) {
    if (yield == nullptr) ORVO_THROW(Exception(abstract_workflow::Error::WorkflowNotStarted));
    request->prepare();

    // Connected before the check below, so that a stop is seen either here
    // or by the slot, never by neither.
    boost::signals2::scoped_connection stop =
        notification.connect([weak = std::weak_ptr(request)](abstract_workflow::Notification n,
                                                             std::optional<abstract_workflow::YieldContext>) {
            if (n != abstract_workflow::Notification::Stopping) return;
            if (auto request = weak.lock()) request->interrupt();
        });
    if (stopped()) request->interrupt();

    asio::async_initiate<const asio::yield_context&, void()>(
        [&request](auto handler) {
            // The transfer completes on any thread of the I/O context, or on
            // the one that stops the workflow; the rest of the event belongs
            // on the workflow's strand.
            auto executor = asio::get_associated_executor(handler);
            auto resume = std::make_shared<decltype(handler)>(std::move(handler));
            request->start([resume, executor] { asio::post(executor, [resume] { std::move (*resume)(); }); });
        },
        abstract_workflow::asioYield(*yield));

    if (request->error) std::rethrow_exception(request->error);
}

void withholdPassword(abstract_workflow::ActionDebugInfo& record) {
    for (const auto& argument : record.arguments)
        if (argument && argument->name == "password") argument->value = "********";
}

}  // namespace nuvex::orvo::workflow::ftp_detail
