/*
 * Builds requests from stored defaults. The setters replace those defaults under a mutex, and
 * create applies the ones present to each new request, so a later setter call affects only
 * requests made afterwards. The interrupt flag works differently: it is one shared atomic, so a
 * store to it is visible to requests already handed out.
 */
#include "netcall/curl_request_factory.h"

#include "curl_handle_pool.h"
#include "curl_request.h"
#include "header_wipe.h"

#include "transferloop/multi.h"

namespace nuvex::orvo::http::client {

CurlRequestFactory::CurlRequestFactory()
    : pool_(std::make_shared<CurlHandlePool>()), interruptFlag_(std::make_shared<std::atomic<bool>>(false)) {}

CurlRequestFactory::CurlRequestFactory(boost::asio::io_context& io)
    : ioContext_(&io),
      multi_(curl::Multi::create(io)),
      pool_(std::make_shared<CurlHandlePool>()),
      interruptFlag_(std::make_shared<std::atomic<bool>>(false)) {}

CurlRequestFactory::~CurlRequestFactory() {
    // Requests may outlive the factory because they co-own the flag, which stays true from here
    // on.
    interruptFlag_->store(true);
    if (secureClearHeaders_) wipeValues(defaultHeaders_);
}

std::shared_ptr<IRequest> CurlRequestFactory::create() const {
    // The handle is taken before the factory's mutex, so that requests made
    // on many threads contend only on the pool's short critical section.
    auto request = std::make_shared<CurlRequest>(multi_, pool_, interruptFlag_);
    std::lock_guard guard(mutex_);
    if (baseUrl_) request->setBaseUrl(*baseUrl_);
    if (pathQuery_) request->setPathQuery(*pathQuery_);
    if (settings_) request->setSettings(settings_);
    // The request gets its own copy of the headers, and the wipe choice travels with it; with no
    // default headers, neither is touched.
    if (!defaultHeaders_.empty()) {
        request->requestHeaders() = defaultHeaders_;
        request->setSecureClearRequestHeaders(secureClearHeaders_);
    }
    return request;
}

void CurlRequestFactory::setBaseUrl(std::string baseUrl) {
    std::lock_guard guard(mutex_);
    baseUrl_ = std::move(baseUrl);
}

void CurlRequestFactory::setPathQuery(std::string pathQuery) {
    std::lock_guard guard(mutex_);
    pathQuery_ = std::move(pathQuery);
}

void CurlRequestFactory::setSettings(std::shared_ptr<ISettings> settings) {
    std::lock_guard guard(mutex_);
    settings_ = std::move(settings);
}

void CurlRequestFactory::setRequestHeaders(IRequest::Headers headers, bool secureClear) {
    std::lock_guard guard(mutex_);
    // The old flag belongs to the old values, so the wipe has to come before both are replaced;
    // afterwards the secret text could no longer be reached.
    if (secureClearHeaders_) wipeValues(defaultHeaders_);
    defaultHeaders_ = std::move(headers);
    secureClearHeaders_ = secureClear;
}

const std::optional<std::string>& CurlRequestFactory::baseUrl() const {
    std::lock_guard guard(mutex_);
    return baseUrl_;
}

const std::shared_ptr<ISettings>& CurlRequestFactory::settings() const {
    return settings_;
}

void CurlRequestFactory::interrupt(bool interrupt) {
    interruptFlag_->store(interrupt);
}

}  // namespace nuvex::orvo::http::client
