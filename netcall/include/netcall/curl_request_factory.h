// CurlRequestFactory: the IRequestFactory of the system.
//
// Holds what the requests of one client share: the multi driver on the
// caller's I/O context (none for a factory made without one: its requests
// block the calling thread), the pool of reusable libcurl handles, one
// interrupt flag, and the defaults every new request receives (base URL,
// path-query, settings, default headers). Requests hold the driver, the pool
// and the flag, so they may outlive the factory; destroying the factory sets
// the flag for good.
//
// One factory serves many threads: create and the setters serialise on a
// mutex (the settings' accessors run under it during create and must not
// call back into the factory); interrupt is one atomic store. The I/O
// context must keep running, and outlive the driver, while transfers run.
#pragma once

#include "netcall/request.h"
#include "netcall/request_factory.h"
#include "netcall/settings.h"

#include <boost/asio/io_context.hpp>
#include <boost/core/noncopyable.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nuvex::curl {
class Multi;
}

namespace nuvex::orvo::http::client {

class CurlHandlePool;

class CurlRequestFactory : public IRequestFactory, private boost::noncopyable {
public:
    // Without an event loop: every transfer is one blocking call.
    CurlRequestFactory();
    // Transfers, their handlers and completions run on `io`.
    explicit CurlRequestFactory(boost::asio::io_context& io);
    ~CurlRequestFactory() override;

    std::shared_ptr<IRequest> create() const override;

    // These reach only requests created later.
    void setBaseUrl(std::string baseUrl);
    void setPathQuery(std::string pathQuery);
    void setSettings(std::shared_ptr<ISettings> settings);
    // With `secureClear`, the values are overwritten with random bytes before
    // they are dropped (by the next call or the destructor), and every
    // request's copy is wiped likewise.
    void setRequestHeaders(IRequest::Headers headers, bool secureClear);

    // For a thread that does not change the factory meanwhile.
    const std::optional<std::string>& baseUrl() const;
    const std::shared_ptr<ISettings>& settings() const;

    // true makes every transfer of the factory's requests that has a progress
    // hook abort at its next progress call, until interrupt(false).
    void interrupt(bool interrupt);

private:
    boost::asio::io_context* ioContext_ = nullptr;
    std::shared_ptr<curl::Multi> multi_;
    std::shared_ptr<CurlHandlePool> pool_;
    std::shared_ptr<std::atomic<bool>> interruptFlag_;
    std::optional<std::string> baseUrl_;
    std::optional<std::string> pathQuery_;
    std::shared_ptr<ISettings> settings_;
    IRequest::Headers defaultHeaders_;
    mutable std::mutex mutex_;
    bool secureClearHeaders_ = false;
};

}  // namespace nuvex::orvo::http::client
