#include "workflow/log_actions.h"

#include "abstract_workflow/asio_yield.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/connection.hpp>

#include <chrono>
#include <iostream>
#include <mutex>

namespace nuvex::orvo::workflow::logs {

namespace asio = boost::asio;

int level(const std::string& severity) {
    static const char* const kLevels[] = {"debug", "info", "warning", "error"};
    for (int i = 0; i < 4; ++i)
        if (severity == kLevels[i]) return i;
    ORVO_THROW(Exception(make_error_code(Error::InvalidArgumentValue))
               << SpecificErrorMessage("severity: " + severity));
}

void console(const std::string& message) {
    std::cout << message << std::endl;
}

namespace {

// One wait. The coroutine owns it; a stop reaches it through a weak handle.
// The mutex keeps the timer to one thread at a time, also when the event
// runs on a thread that completed an earlier wait rather than on its strand.
struct Wait {
    explicit Wait(const asio::any_io_executor& executor) : timer(executor) {}
    std::mutex mutex;
    asio::steady_timer timer;
    bool stopping = false;
    bool waiting = false;
};

}  // namespace

void sleep(const abstract_workflow::YieldContext& yield, std::uint32_t seconds,
           boost::signals2::signal<void(abstract_workflow::Notification,
                                        std::optional<abstract_workflow::YieldContext>)>& notification,
           const std::function<bool()>& stopped) {
    const auto& coroutine = abstract_workflow::asioYield(yield);
    auto wait = std::make_shared<Wait>(coroutine.get_executor());
    // 64 bits hold every count of seconds in nanoseconds.
    wait->timer.expires_after(std::chrono::nanoseconds(std::int64_t{seconds} * 1'000'000'000));

    const std::weak_ptr<Wait> weak = wait;
    boost::signals2::scoped_connection connection = notification.connect(
        [weak](abstract_workflow::Notification kind, const std::optional<abstract_workflow::YieldContext>&) {
            if (kind != abstract_workflow::Notification::Stopping) return;
            auto held = weak.lock();
            if (!held) return;
            asio::any_io_executor executor;
            {
                std::lock_guard lock(held->mutex);
                held->stopping = true;
                executor = held->timer.get_executor();
            }
            asio::post(executor, [weak] {
                auto wait = weak.lock();
                if (!wait) return;
                std::lock_guard lock(wait->mutex);
                if (wait->waiting) wait->timer.cancel();
            });
        });
    if (stopped()) {
        std::lock_guard lock(wait->mutex);
        wait->stopping = true;
    }

    boost::system::error_code error;
    auto token = coroutine[error];
    asio::async_initiate<asio::yield_context, void(boost::system::error_code)>(
        [&](auto handler) {
            std::lock_guard lock(wait->mutex);
            if (wait->stopping) {
                // The stop came before the wait: it must not be lost.
                asio::post(wait->timer.get_executor(), [handler = std::move(handler)]() mutable {
                    handler(asio::error::operation_aborted);
                });
                return;
            }
            wait->waiting = true;
            wait->timer.async_wait(std::move(handler));
        },
        token);
    {
        std::lock_guard lock(wait->mutex);
        wait->waiting = false;
    }
    connection.disconnect();
    if (error) throw boost::system::system_error(error);
}

}  // namespace nuvex::orvo::workflow::logs
