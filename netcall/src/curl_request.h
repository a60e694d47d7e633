// CurlRequest: the IRequest of the system, one libcurl easy handle per
// request.
//
// Made by CurlRequestFactory::create (curl_request_factory.h), which hands it
// the factory's multi driver (null without an event loop), handle pool and
// interrupt flag. With a driver the transfers run on the driver's I/O context
// and a blocking perform waits for another thread of that context, so it is
// never called on the only thread that runs the context; without one each
// transfer is one blocking libcurl call on the calling thread.
//
// The body streams, and the request itself, must outlive the transfer: the
// hooks hold the bare request. One transfer at a time; only interrupt() may
// come from another thread.
//
// What a transfer does beyond the settings: redirects (followed once settings
// are applied) go at most 30 hops, to https only from an https URL (http may
// go to https); a hop to another origin (scheme, host or port) carries no
// credentials and none of the Authorization, Cookie and X-ORVO-Token headers.
// The whole request, redirects included, ends at the settings' total
// deadline (ISettings::kDefaultTotalTimeout without settings). TLS peer and
// host verification are always on.
#pragma once

#include "netcall/request.h"
#include "netcall/settings.h"

#include <boost/core/noncopyable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace nuvex::curl {
class Easy;
class Multi;
}  // namespace nuvex::curl

namespace nuvex::orvo::http::client {

class CurlHandlePool;

class CurlRequest : public IRequest, private boost::noncopyable {
public:
    CurlRequest(std::shared_ptr<curl::Multi> multi, std::shared_ptr<CurlHandlePool> pool,
                std::shared_ptr<std::atomic<bool>> interruptFlag);
    ~CurlRequest() override;

    void setFullUrl(const std::string& url) override;
    void setBaseUrl(std::string baseUrl) override;
    void setPathQuery(std::string pathQuery) override;
    void setSettings(const std::shared_ptr<ISettings>& settings) override;
    void setRequestBody(std::istream& body, std::uint32_t size) override;
    void setRequestBody(std::istream& body) override;
    void setResponseBody(std::ostream& body) override;
    void setBasicAuth(const std::string& user, const std::string& password) override;
    Headers& requestHeaders() override;
    const Headers& responseHeaders() const override;
    const Headers& finalResponseHeaders() const override;
    void setProgressCallback(ProgressCallback callback) override;
    void setVerbose(bool verbose) override;
    void setCookieFile(const std::filesystem::path& path) override;
    void setCookieJar(const std::filesystem::path& path) override;
    void setSecureClear(bool secureClear) override;
    void setSecureClearRequestHeaders(bool secureClear) override;
    void setSecureClearResponseHeaders(bool secureClear) override;
    int post() override;
    int get() override;
    int head() override;
    int del() override;
    int put() override;
    int perform(Method method) override;
    void asyncPerform(Method method, Completion completion) override;
    void interrupt(bool interrupt) override;
    std::string fullUrl() const override;

private:
    void init(Method method);
    int getHttpCodeOrException(long status) const;
    [[noreturn]] void throwTransferError(const std::error_code& ec) const;
    // Flushes the sink after a transfer without transport error.
    void finishBody() const;
    std::size_t readBody(char* buffer, std::size_t room);
    // Hands a POST body that the stream already holds in memory to libcurl
    // in place and moves the stream past it, as reading it would.
    void sendBodyInPlace(Method method, std::int64_t size);
    std::size_t writeBody(const char* data, std::size_t size);
    void onHeaderLine(std::string_view line);
    void clearResponseHeaders();
    // The response headers are kept as the lines libcurl hands over and put
    // into the maps only when asked for: most callers never ask, and a
    // request sent again then reuses the lines' buffer.
    void keepHeaderLine(std::string_view line);
    void parseHeaderLines() const;
    void clearHeaderMaps() const;
    // Starts a transfer on the Easy whose completion follows redirects and
    // then calls completion_.
    void startAsync();
    void onAsyncDone(const std::error_code& ec);
    // After a finished transfer: when it was a redirect to follow, sets the
    // next hop up and returns true.
    bool prepareRedirect();
    // The header lines and credentials for a hop to `sameOrigin` or not.
    void applyRequestHeaders(bool sameOrigin);
    void applyDeadline();

    std::shared_ptr<curl::Multi> multi_;
    std::shared_ptr<CurlHandlePool> pool_;
    std::shared_ptr<std::atomic<bool>> interruptFlag_;
    void* handle_ = nullptr;
    std::shared_ptr<curl::Easy> easy_;
    std::string baseUrl_;
    std::string pathQuery_;
    Headers requestHeaders_;
    // Every header line of the request's responses (redirects, interim
    // replies), each as offset and length in headerLines_; those of the last
    // response start at finalBlock_.
    std::string headerLines_;
    std::vector<std::pair<std::size_t, std::size_t>> headerSpans_;
    std::size_t finalBlock_ = 0;
    bool locationSeen_ = false;  // in the header block being received
    mutable bool headersParsed_ = true;
    mutable Headers responseHeaders_;
    mutable Headers finalResponseHeaders_;
    Completion completion_;
    std::istream* requestBody_ = nullptr;
    std::uint32_t requestBodySize_ = 0;
    bool requestBodySized_ = false;
    std::ostream* responseBody_ = nullptr;
    bool secureClearRequestHeaders_ = false;
    bool secureClearResponseHeaders_ = false;
    // Basic credentials, sent only to the origin of the request's own URL.
    std::string user_;
    std::string password_;
    bool followRedirects_ = false;
    std::chrono::seconds totalTimeout_{ISettings::kDefaultTotalTimeout};
    // Of the running request (all its hops).
    std::chrono::steady_clock::time_point deadline_;
    std::string origin_;
    std::string allowedSchemes_;
    // The URL of the request: origin_ and allowedSchemes_ are read from it
    // at the first redirect (originRead_), and a request sent again to the
    // same URL does not read it again.
    std::string originUrl_;
    bool originRead_ = false;
    int hops_ = 0;
    Method method_ = Get;
    std::streampos bodyStart_ = 0;
    // libcurl sends the body from the stream's buffer (no read hook, and no
    // rewind on a redirect that keeps it).
    bool bodyInPlace_ = false;
    std::uint32_t bodySizeAtStart_ = 0;
    // The body of a redirect being followed is nobody's content.
    bool discardBody_ = false;
    long currentStatus_ = 0;

    // What the handle holds already, so that a request sent again sets only
    // what changed: the hooks, the method, the URL, the header list (made
    // from appliedHeaders_ for a hop of that kind) and the credentials.
    enum class Credentials { Unset, Own, None };
    bool readHooked_ = false;
    bool writeHooked_ = false;
    bool headerHooked_ = false;
    int methodOnHandle_ = -1;
    bool urlOnHandle_ = false;
    Headers appliedHeaders_;
    bool headersApplied_ = false;
    bool appliedSameOrigin_ = false;
    bool appliedSecure_ = false;
    Credentials credentialsOnHandle_ = Credentials::Unset;
};

}  // namespace nuvex::orvo::http::client
