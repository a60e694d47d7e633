#include "core/user_session.h"

#include "core/service_context.h"
#include "utils/log.h"

#include <sstream>

namespace nuvex::orvo::client::core {

UserSession::UserSession(boost::asio::io_context& io, const boost::uuids::uuid& personId,
                         const std::filesystem::path& storageFolder)
    : io_(io),
      personId_(personId),
      storageFolder_(storageFolder),
      personFolder_(storageFolder / uuidToString(personId)),
      requestFactory_(std::make_shared<http::client::CurlRequestFactory>(io)),
      eventBroadcast_(std::make_shared<EventBroadcast>()),
      fileContentStorage_(
          std::make_shared<FileContentStorage>(personFolder_ / "file_content", requestFactory_)) {}

UserSession::~UserSession() {
    requestFactory_->interrupt(true);
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(destroyedMutex_);
        callbacks.swap(destroyed_);
    }
    for (const auto& callback : callbacks) callback();
}

void UserSession::onDestroyed(std::function<void()> callback) {
    std::lock_guard lock(destroyedMutex_);
    destroyed_.push_back(std::move(callback));
}

void UserSession::stop(std::function<void()> done) {
    ORVO_LOG_PLAIN(trace) << "request revoke token...";
    try {
        auto request = requestFactory_->create();
        request->setPathQuery("/auth/revoke");
        auto body = std::make_shared<std::ostringstream>();
        request->setResponseBody(*body);
        // The completion keeps the request and its body alive until it has run.
        request->asyncPerform(
            http::client::IRequest::Post, [request, body, done](int status, const std::exception_ptr& error) {
                struct Done {
                    const std::function<void()>& done;
                    ~Done() {
                        if (done) done();
                    }
                } finally{done};
                if (error) {
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& e) {
                        ORVO_LOG(error) << e.what();
                    }
                    return;
                }
                ORVO_LOG_PLAIN(info) << "response revoke token code:" << status << " body:" << body->str();
            });
    } catch (const std::exception& e) {
        ORVO_LOG(error) << e.what();
        if (done) done();
    }
}

}  // namespace nuvex::orvo::client::core
