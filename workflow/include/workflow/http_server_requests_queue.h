// HttpServerRequestsQueue: the workflow side of a workflow HTTP listener. It
// registers on the run-time's workflow HTTP server (IHttpServer) for one
// port, path and method, keeps the requests that arrive while no workflow
// waits, and hands each to the one waiting "http_get_request".
//
// Made by create() and held as a shared workflow value; a waiting
// "http_get_request" holds it too. The server's callback and the workflow's
// stop slot hold it weakly, so that the last holder's release destroys it:
// the destructor gives up the registration and answers every request nobody
// took with 503. A request that arrives while the queue is being destroyed,
// or beyond the pending bound, is answered 503 at once.
//
// Threads: onRequest comes from the server's threads, waitRequest from the
// workflow's event, the stop notification from the stopping thread; one
// mutex guards the pending requests and the consumer, and every consumer and
// every answer is called after it is released.
#pragma once

#include "abstract_workflow/workflow.h"
#include "workflow/http_server.h"
#include "workflow/netquery_response.h"
#include "workflow/workflow_link.h"

#include <boost/signals2/connection.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace nuvex::orvo::workflow::action {

class HttpServerRequestsQueue : public std::enable_shared_from_this<HttpServerRequestsQueue> {
public:
    struct CallbackData {
        // Empty: the workflow is stopping.
        http::client::NetqueryResponsePtr request;
    };
    using Consumer = std::function<void(CallbackData)>;

    // Listens on the run-time's workflow HTTP server. A port outside 1 to
    // 65535, or no server in the environment: workflow error 21; a workflow
    // without a run-time: abstract_workflow error 7; the server's listen
    // failure passes on. A queue that takes over the key of a live one logs
    // both workflows.
    static std::shared_ptr<HttpServerRequestsQueue> create(const WorkflowLink& workflow, int port,
                                                           const std::string& url, const std::string& method);
    ~HttpServerRequestsQueue();
    HttpServerRequestsQueue(const HttpServerRequestsQueue&) = delete;
    HttpServerRequestsQueue& operator=(const HttpServerRequestsQueue&) = delete;

    // One received request: to the waiting consumer, else queued, else (the
    // bound reached) answered 503.
    void onRequest(const std::shared_ptr<http::server::IRequestHandler>& handler);
    // Calls `consumer` (after the lock) with the oldest pending request, or
    // with an empty one when `stopped` says the workflow is stopping, or
    // keeps it for the next request. A consumer already waiting: workflow
    // error 21, and `consumer` is not called.
    void waitRequest(Consumer consumer, const std::function<bool()>& stopped);
    // On the stop notification, wakes the waiting consumer with an empty
    // request; pending requests stay.
    void onWorkflowNotification(abstract_workflow::Notification notification);

    std::size_t pendingCount() const;

private:
    HttpServerRequestsQueue(std::uint16_t port, std::string url, std::string method, std::size_t maxPending);

    std::uint16_t port_;
    std::string url_;
    std::string method_;
    std::size_t maxPending_;
    const IHttpServer* server_ = nullptr;
    boost::signals2::scoped_connection notificationConnection_;
    std::shared_ptr<IHttpServer::IListener> listener_;
    std::deque<CallbackData> pending_;
    Consumer consumer_;
    mutable std::recursive_mutex mutex_;
};

using HttpServerRequestsQueuePtr = std::shared_ptr<HttpServerRequestsQueue>;

}  // namespace nuvex::orvo::workflow::action
