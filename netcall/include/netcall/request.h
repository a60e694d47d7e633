// IRequest: one HTTP request of the system's HTTP client.
//
// A request keeps its URL in two parts, the base URL (scheme, host, port) and
// the path-query; the transfer URL is always the one followed directly by the
// other. Requests are made by a request factory (IRequestFactory::create) and
// owned by their callers through shared pointers. The body streams are held
// by reference: the caller keeps them, and the request, alive until the
// transfer has returned or its completion has run.
//
// perform() and the verb operations block until the transfer is over and
// return the HTTP status of the final response (below 400 or 600 and above).
// They throw, with the full URL as SpecificErrorMessage:
//   - a status from 400 to 599: Exception of the "http" category
//     (httpErrorCategory(), http_error.h) with the status as code; the
//     response headers and body are filled before the throw;
//   - a failed transfer (no connection, time-out, interrupt): curl::Exception
//     of the "curl" category with libcurl's code, or the generic category's
//     operation_canceled for a cancelled transfer on an event loop.
// Both are std::system_error; a caller that wants both catches that base.
//
// Threads: a request is used from one thread at a time; only interrupt() may
// be called from another thread while a transfer runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>

namespace nuvex::orvo::http::client {

class ISettings;

class IRequest {
public:
    // The values are those of curl::HttpMethod and are passed on unchanged.
    enum Method { Post = 0, Get = 1, Head = 2, Delete = 3, Put = 4 };

    // Header names hash and compare without regard to letter case (ASCII
    // letters only); every byte is taken as unsigned.
    struct HeadersHash {
        std::size_t operator()(const std::string& name) const noexcept;
    };
    struct HeadersIequals {
        bool operator()(const std::string& a, const std::string& b) const noexcept;
    };
    // Name to value; every occurrence of a name is kept, values as given.
    using Headers = std::unordered_multimap<std::string, std::string, HeadersHash, HeadersIequals>;

    // Bytes to download, downloaded, to upload, uploaded (modulo 2^32).
    using ProgressCallback = std::function<void(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)>;
    // (status, null) on success, (0, the exception) on failure.
    using Completion = std::function<void(int, const std::exception_ptr&)>;

    IRequest() = default;
    IRequest(const IRequest&) = default;
    IRequest& operator=(const IRequest&) = default;
    virtual ~IRequest() = default;

    // Splits `url` into base URL (everything before the first "/" after the
    // host) and path-query (the rest; kept as it was when the URL has no
    // path). A text without "://" throws Exception with code 3 of "curl".
    virtual void setFullUrl(const std::string& url) = 0;
    virtual void setBaseUrl(std::string baseUrl) = 0;
    virtual void setPathQuery(std::string pathQuery) = 0;
    // Applies the settings at once; later changes of the object do not reach
    // the request.
    virtual void setSettings(const std::shared_ptr<ISettings>& settings) = 0;
    // At most `size` bytes from the stream's current position.
    virtual void setRequestBody(std::istream& body, std::uint32_t size) = 0;
    // The whole stream from its beginning; the stream must be seekable.
    virtual void setRequestBody(std::istream& body) = 0;
    // Written as the body arrives, flushed when the transfer ends without a
    // transport error. Without a sink the body is discarded.
    virtual void setResponseBody(std::ostream& body) = 0;
    // HTTP Basic credentials for the server named by the URL (never sent on
    // to another host that a redirect leads to).
    virtual void setBasicAuth(const std::string& user, const std::string& password) = 0;
    // Sent as "name: value" lines; may be changed until the transfer starts.
    virtual Headers& requestHeaders() = 0;
    // One entry per header line of every response of the last transfer
    // (redirects and interim responses included); a value loses its leading
    // white space and its line end.
    virtual const Headers& responseHeaders() const = 0;
    // The header block of the final response of the last transfer only, each
    // value trimmed of white space on both sides. Readers of headers that the
    // server sets on its answer (error codes and the like) use this one.
    virtual const Headers& finalResponseHeaders() const = 0;
    // Registers the progress function (it may be empty) and makes the request
    // honour its factory's interrupt flag. Called on the transfer's thread.
    virtual void setProgressCallback(ProgressCallback callback) = 0;
    virtual void setVerbose(bool verbose) = 0;
    virtual void setCookieFile(const std::filesystem::path& path) = 0;
    virtual void setCookieJar(const std::filesystem::path& path) = 0;
    // Wipes the transfer's buffers and keeps the request body out of the
    // verbose trace.
    virtual void setSecureClear(bool secureClear) = 0;
    // Overwrite header values with random bytes before they are freed. These
    // only switch on: false never clears a flag that is set.
    virtual void setSecureClearRequestHeaders(bool secureClear) = 0;
    virtual void setSecureClearResponseHeaders(bool secureClear) = 0;

    virtual int post() = 0;
    virtual int get() = 0;
    virtual int head() = 0;
    virtual int del() = 0;
    virtual int put() = 0;
    virtual int perform(Method method) = 0;
    // Starts the transfer and returns; `completion` is called exactly once.
    // On a factory without an event loop the transfer and the completion run
    // before this returns. A failure while preparing the transfer is thrown
    // and the completion is not called.
    virtual void asyncPerform(Method method, Completion completion) = 0;
    // true stops a running transfer of this request; false does nothing.
    virtual void interrupt(bool interrupt) = 0;
    // The base URL followed by the path-query.
    virtual std::string fullUrl() const = 0;
};

}  // namespace nuvex::orvo::http::client
