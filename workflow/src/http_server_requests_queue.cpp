/*
 * Hands the HTTP requests that reach a workflow's listener to a waiting consumer, one request per
 * wait. create opens the listener and records the queue in a process-wide registry; from then on a
 * request goes straight to the stored consumer or, if none waits, into a bounded backlog that
 * waitRequest drains oldest first. A Stopping notification releases the waiting consumer with an
 * empty CallbackData. The backlog and the consumer share mutex_, and consumers are called only
 * after it is released.
 */
#include "workflow/http_server_requests_queue.h"

#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/log.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <map>
#include <tuple>
#include <utility>

namespace nuvex::orvo::workflow::action {

namespace {

[[noreturn]] void invalidListenerArgument(const std::string& detail) {
    ORVO_THROW(Exception(make_error_code(Error::InvalidArgumentValue)) << SpecificErrorMessage(detail));
}

// 503 without headers or body: nobody will take the request.
void answerUnavailable(http::server::IRequestHandler& handler) noexcept {
    // The function is noexcept and also runs from the queue's destructor, so an exception that
    // left it would end the process. A failed answer is only logged.
    try {
        auto& response = handler.response();
        response.status = 503;
        response.headers.clear();
        response.body.clear();
        handler.send();
    } catch (...) {
        ORVO_LOG(warning) << "could not answer a workflow http request: "
                          << boost::current_exception_diagnostic_information();
    }
}

// Which queue holds each key of each server, so that a queue that was taken
// over neither removes its successor's registration nor goes unnoticed.
struct RegistryKey {
    // Serves as identity only: the key compares the pointer and does not reach through it.
    const IHttpServer* server;
    std::uint16_t port;
    std::string url;
    std::string method;
    bool operator<(const RegistryKey& other) const {
        return std::tie(server, port, url, method) <
               std::tie(other.server, other.port, other.url, other.method);
    }
};

struct Registration {
    // Null marks an entry that operator[] has just made, which is how create tells a free key from
    // a held one.
    const void* queue = nullptr;
    boost::uuids::uuid workflow{};
};

struct Registry {
    std::mutex mutex;
    std::map<RegistryKey, Registration> entries;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

HttpServerRequestsQueue::HttpServerRequestsQueue(std::uint16_t port, std::string url, std::string method,
                                                 std::size_t maxPending)
    : port_(port), url_(std::move(url)), method_(std::move(method)), maxPending_(maxPending) {}

std::shared_ptr<HttpServerRequestsQueue> HttpServerRequestsQueue::create(const WorkflowLink& workflow,
                                                                         int port, const std::string& url,
                                                                         const std::string& method) {
    // The server takes 16 bits: 73616 would silently open 8080.
    if (port < 1 || port > 65535) invalidListenerArgument("the port is outside 1 to 65535");
    Environment& environment = workflow.environment();
    const auto server = environment.httpServer();
    if (!server) invalidListenerArgument("the run-time has no workflow http server");
    std::shared_ptr<HttpServerRequestsQueue> queue(new HttpServerRequestsQueue(
        static_cast<std::uint16_t>(port), url, method, environment.httpLimits().maxPendingRequests));
    // The queue keeps the connection and the listener, so callbacks that owned the queue could
    // keep it alive through its own members. Each callback locks the weak pointer for the length
    // of one call instead.
    std::weak_ptr<HttpServerRequestsQueue> weak = queue;
    queue->notificationConnection_ =
        workflow.notification->connect([weak](abstract_workflow::Notification notification,
                                              const std::optional<abstract_workflow::YieldContext>&) {
            if (auto self = weak.lock()) self->onWorkflowNotification(notification);
        });
    queue->listener_ = server->listen(queue->port_, url, method,
                                      [weak](const std::shared_ptr<http::server::IRequestHandler>& handler) {
                                          if (!handler) return;
                                          if (auto self = weak.lock())
                                              self->onRequest(handler);
                                          else
                                              answerUnavailable(*handler);
                                      });
    queue->server_ = server.get();

    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    // Looking up a new key inserts an empty Registration, so a non-null queue here means that
    // another queue holds the same server, port, url and method.
    auto& entry = shared.entries[RegistryKey{queue->server_, queue->port_, url, method}];
    if (entry.queue) {
        ORVO_LOG(warning) << "workflow http listener on port " << port << " for " << method << " " << url
                          << " of workflow " << boost::uuids::to_string(entry.workflow)
                          << " is taken over by workflow " << boost::uuids::to_string(workflow.id);
    }
    entry = Registration{queue.get(), workflow.id};
    return queue;
}

// Say queue B took over the key of queue A. A finds B's pointer in the entry, leaves it in place
// and does not call close; B, when destroyed later, erases the entry and closes its listener.
HttpServerRequestsQueue::~HttpServerRequestsQueue() {
    bool registered = false;
    if (server_) {
        auto& shared = registry();
        std::lock_guard lock(shared.mutex);
        auto entry = shared.entries.find(RegistryKey{server_, port_, url_, method_});
        if (entry != shared.entries.end() && entry->second.queue == this) {
            shared.entries.erase(entry);
            registered = true;
        }
    }
    if (listener_ && registered) {
        try {
            listener_->close();
        } catch (...) {
            ORVO_LOG(warning) << "could not close a workflow http listener: "
                              << boost::current_exception_diagnostic_information();
        }
    }
    // Swapped out under the lock and answered after it, so that sending does not hold mutex_.
    std::deque<CallbackData> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(pending_);
        consumer_ = nullptr;
    }
    for (auto& data : left)
        if (data.request && data.request->handler) answerUnavailable(*data.request->handler);
}

void HttpServerRequestsQueue::onRequest(const std::shared_ptr<http::server::IRequestHandler>& handler) {
    auto record = std::make_shared<http::client::NetqueryResponse>();
    const auto& request = handler->request();
    record->url = request.target;
    record->requestHeaders = request.headers;
    record->requestBody = request.body;
    // Keeps the handler with the request, so it can still be answered after waiting in the
    // backlog.
    record->handler = handler;

    Consumer consumer;
    bool full = false;
    {
        std::lock_guard lock(mutex_);
        if (consumer_) {
            consumer = std::move(consumer_);
            // Moving from a std::function leaves it in an unspecified state, so the null is set
            // explicitly; a used consumer could otherwise be taken for a waiting one.
            consumer_ = nullptr;
        } else if (pending_.size() >= maxPending_) {
            // With maxPending_ at 2, a third request that finds no consumer is refused; at 0,
            // every such request is.
            full = true;
        } else {
            pending_.push_back(CallbackData{std::move(record)});
        }
    }
    if (consumer) {
        consumer(CallbackData{std::move(record)});
    } else if (full) {
        ORVO_LOG(warning) << "workflow http listener on port " << port_ << " for " << method_ << " " << url_
                          << " holds " << maxPending_ << " requests: answered 503";
        answerUnavailable(*handler);
    }
}

// The backlog comes before the stop check, so a stopped workflow still receives requests already
// queued. The consumer may run before this method returns, on the caller's thread.
void HttpServerRequestsQueue::waitRequest(Consumer consumer, const std::function<bool()>& stopped) {
    CallbackData data;
    bool now = false;
    {
        // Checking for a stop and storing the consumer happen under one lock. If stopped already
        // returns true when the notification goes out, the stop is either seen here or finds the
        // stored consumer.
        std::lock_guard lock(mutex_);
        if (!pending_.empty()) {
            data = std::move(pending_.front());
            pending_.pop_front();
            now = true;
        } else if (stopped && stopped()) {
            // The stop went out before this wait could hear it.
            now = true;
        } else if (consumer_) {
            // Only one consumer can be stored; the one already waiting stays in place.
            invalidListenerArgument("another workflow waits on this listener");
        } else {
            consumer_ = std::move(consumer);
        }
    }
    // After a stop, data is still empty, the same signal that onWorkflowNotification gives.
    if (now) consumer(std::move(data));
}

// Releases only the waiting consumer. Queued requests stay until a later wait takes them or the
// destructor answers them.
void HttpServerRequestsQueue::onWorkflowNotification(abstract_workflow::Notification notification) {
    if (notification != abstract_workflow::Notification::Stopping) return;
    Consumer consumer;
    {
        std::lock_guard lock(mutex_);
        consumer = std::move(consumer_);
        consumer_ = nullptr;
    }
    if (consumer) consumer(CallbackData{});
}

std::size_t HttpServerRequestsQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

}  // namespace nuvex::orvo::workflow::action
