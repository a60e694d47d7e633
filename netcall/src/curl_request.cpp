#include "curl_request.h"

#include "curl_handle_pool.h"
#include "header_wipe.h"
#include "url_parts.h"

#include "netcall/http_error.h"
#include "netcall/settings.h"
#include "transferloop/easy.h"
#include "transferloop/error.h"
#include "utils/exception.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace nuvex::orvo::http::client {
namespace {

// libcurl 7.88 follows any number of redirects; later releases stop at 30.
constexpr long kMaxRedirects = 30;
// libcurl's code for a malformed URL.
constexpr int kUrlMalformat = 3;
// libcurl's code for a failed write of received data.
constexpr int kWriteError = 23;

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

CurlRequest::CurlRequest(std::shared_ptr<curl::Multi> multi, std::shared_ptr<CurlHandlePool> pool,
                         std::shared_ptr<std::atomic<bool>> interruptFlag)
    : multi_(std::move(multi)), pool_(std::move(pool)), interruptFlag_(std::move(interruptFlag)) {
    handle_ = pool_->acquire();
    try {
        easy_ = multi_ ? std::make_shared<curl::Easy>(multi_, handle_, false)
                       : std::make_shared<curl::Easy>(handle_, false);
    } catch (...) {
        pool_->release(handle_);
        throw;
    }
}

CurlRequest::~CurlRequest() {
    if (secureClearRequestHeaders_) wipeValues(requestHeaders_);
    if (secureClearResponseHeaders_) {
        wipeValues(responseHeaders_);
        wipeValues(finalResponseHeaders_);
    }
    // The wrapper goes first, so that nothing touches the handle once the
    // pool may hand it to another request.
    easy_.reset();
    pool_->release(handle_);
}

void CurlRequest::setFullUrl(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) {
        ORVO_THROW(Exception(kUrlMalformat, curl::errorCategory())
                   << SpecificErrorMessage(withoutCredentials(url)));
    }
    const auto slash = scheme + 4 <= url.size() ? url.find('/', scheme + 4) : std::string::npos;
    if (slash == std::string::npos) {
        baseUrl_ = url;
        return;
    }
    baseUrl_ = url.substr(0, slash);
    pathQuery_ = url.substr(slash);
}

void CurlRequest::setBaseUrl(std::string baseUrl) {
    baseUrl_ = std::move(baseUrl);
}
void CurlRequest::setPathQuery(std::string pathQuery) {
    pathQuery_ = std::move(pathQuery);
}
std::string CurlRequest::fullUrl() const {
    return baseUrl_ + pathQuery_;
}

void CurlRequest::setSettings(const std::shared_ptr<ISettings>& settings) {
    if (!settings) return;
    if (const auto& connect = settings->connectTimeout())
        easy_->setConnectTimeout(std::chrono::seconds(*connect));
    if (const auto& timeout = settings->timeout()) {
        easy_->setLowSpeedLimit(1);
        easy_->setLowSpeedTime(std::chrono::seconds(*timeout));
    }
    if (settings->keepAlive()) {
        easy_->setTcpKeepAlive(true);
        easy_->setHttpVersion(curl::HttpVersion::Http11);
    } else {
        easy_->setHttpVersion(curl::HttpVersion::Http10);
    }
    easy_->setFollowLocation(true);
    easy_->setMaxRedirects(kMaxRedirects);
    // Credentials stay with the host they were given for.
    easy_->setUnRestrictedAuth(false);
    if (const IProxySettings* proxy = settings->proxy()) {
        const std::string url = composeProxyUrl(proxy->address(), proxy->port());
        easy_->setProxy(url);
        if (!url.empty() && proxy->noProxy()) easy_->setNoProxy(*proxy->noProxy());
        if (proxy->username() && !proxy->username()->empty()) {
            std::string credentials = *proxy->username();
            if (proxy->password() && !proxy->password()->empty()) credentials += ":" + *proxy->password();
            easy_->setProxyUsernamePassword(credentials);
        }
    } else {
        easy_->setProxy("");
    }
    if (settings->verbose()) easy_->setVerbose(true);
    const auto& userAgent = settings->userAgent();
    easy_->setUserAgent(userAgent ? *userAgent : std::string());
}

void CurlRequest::setRequestBody(std::istream& body, std::uint32_t size) {
    requestBody_ = &body;
    requestBodySize_ = size;
    requestBodySized_ = true;
}

void CurlRequest::setRequestBody(std::istream& body) {
    requestBody_ = &body;
    requestBodySized_ = false;
}

void CurlRequest::setResponseBody(std::ostream& body) {
    responseBody_ = &body;
}

void CurlRequest::setBasicAuth(const std::string& user, const std::string& password) {
    easy_->setUsername(user);
    easy_->setPassword(password);
}

IRequest::Headers& CurlRequest::requestHeaders() {
    return requestHeaders_;
}
const IRequest::Headers& CurlRequest::responseHeaders() const {
    return responseHeaders_;
}
const IRequest::Headers& CurlRequest::finalResponseHeaders() const {
    return finalResponseHeaders_;
}

void CurlRequest::setProgressCallback(ProgressCallback callback) {
    easy_->setProgressCallback([this, callback = std::move(callback)](unsigned dlTotal, unsigned dlNow,
                                                                      unsigned ulTotal, unsigned ulNow) {
        if (interruptFlag_->load()) return false;
        if (callback) callback(dlTotal, dlNow, ulTotal, ulNow);
        return true;
    });
}

void CurlRequest::setVerbose(bool verbose) {
    easy_->setVerbose(verbose);
}
void CurlRequest::setCookieFile(const std::filesystem::path& path) {
    easy_->setCookieFile(path);
}
void CurlRequest::setCookieJar(const std::filesystem::path& path) {
    easy_->setCookieJar(path);
}
void CurlRequest::setSecureClear(bool secureClear) {
    easy_->setSecureClear(secureClear);
}

void CurlRequest::setSecureClearRequestHeaders(bool secureClear) {
    if (secureClear) secureClearRequestHeaders_ = true;
}

void CurlRequest::setSecureClearResponseHeaders(bool secureClear) {
    if (!secureClear) return;
    secureClearResponseHeaders_ = true;
    easy_->setSecureClear(true);
}

int CurlRequest::post() {
    return perform(Post);
}
int CurlRequest::get() {
    return perform(Get);
}
int CurlRequest::head() {
    return perform(Head);
}
int CurlRequest::del() {
    return perform(Delete);
}
int CurlRequest::put() {
    return perform(Put);
}

void CurlRequest::clearResponseHeaders() {
    if (secureClearResponseHeaders_) {
        wipeValues(responseHeaders_);
        wipeValues(finalResponseHeaders_);
    }
    responseHeaders_.clear();
    finalResponseHeaders_.clear();
}

void CurlRequest::init(Method method) {
    if (requestBody_)
        easy_->setReadCallback([this](char* buffer, std::size_t room) { return readBody(buffer, room); });
    if (responseBody_) {
        easy_->setWriteCallback([this](const char* data, std::size_t size) { return writeBody(data, size); });
    }
    clearResponseHeaders();

    std::int64_t size = 0;
    if (requestBody_ && requestBodySized_) {
        size = requestBodySize_;
    } else if (requestBody_) {
        // A stream read to its end by an earlier transfer is sent again.
        if (requestBody_->rdstate() == (std::ios::eofbit | std::ios::failbit)) requestBody_->clear();
        requestBody_->seekg(0, std::ios::end);
        const auto end = requestBody_->tellg();
        requestBody_->seekg(0, std::ios::beg);
        // A stream in the failed state has no size: libcurl then sends the
        // body chunked.
        size = end < 0 || !*requestBody_ ? -1 : static_cast<std::int64_t>(end);
    }
    easy_->setPostFieldSize(size);
    // An upload carries its size too, so that a PUT also works over HTTP/1.0.
    easy_->setInFileSize(size);

    curl::StringList lines;
    for (const auto& [name, value] : requestHeaders_) lines.add(name + ": " + value);
    easy_->setHttpHeader(std::move(lines), secureClearRequestHeaders_);
    easy_->setHeaderCallback([this](std::string_view line) { onHeaderLine(line); });
    if (method >= Post && method <= Put) easy_->setHttpMethod(static_cast<curl::HttpMethod>(method));

    const std::string url = fullUrl();
    try {
        easy_->setRedirectProtocols(redirectProtocols(url));
    } catch (const curl::Exception&) {
        // A scheme that libcurl does not know fails the transfer itself.
        easy_->setRedirectProtocols("https");
    }
    easy_->setUrl(url);
}

std::size_t CurlRequest::readBody(char* buffer, std::size_t room) {
    if (requestBodySized_) room = std::min<std::size_t>(room, requestBodySize_);
    if (room == 0) return 0;
    requestBody_->read(buffer, static_cast<std::streamsize>(room));
    const auto count = static_cast<std::size_t>(requestBody_->gcount());
    if (requestBodySized_) requestBodySize_ -= static_cast<std::uint32_t>(count);
    return count;
}

std::size_t CurlRequest::writeBody(const char* data, std::size_t size) {
    responseBody_->write(data, static_cast<std::streamsize>(size));
    // Less than all ends the transfer with libcurl's write error: a full
    // disk must not pass for a complete body.
    return *responseBody_ ? size : 0;
}

void CurlRequest::onHeaderLine(std::string_view line) {
    // A status line opens the header block of a new response (a redirect,
    // an interim or proxy reply came before it).
    if (line.rfind("HTTP/", 0) == 0) {
        if (secureClearResponseHeaders_) wipeValues(finalResponseHeaders_);
        finalResponseHeaders_.clear();
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string name(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    if (value.size() >= 2) value.remove_suffix(2);
    finalResponseHeaders_.emplace(name, trimmed(value));
    while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
    responseHeaders_.emplace(std::move(name), std::string(value));
}

[[noreturn]] void CurlRequest::throwTransferError(const std::error_code& ec) const {
    ORVO_THROW(curl::Exception(ec) << SpecificErrorMessage(withoutCredentials(fullUrl())));
}

void CurlRequest::finishBody() const {
    if (!responseBody_) return;
    responseBody_->flush();
    if (!*responseBody_) throwTransferError(std::error_code(kWriteError, curl::errorCategory()));
}

int CurlRequest::getHttpCodeOrException(long status) const {
    if (isHttpErrorStatus(status)) {
        ORVO_THROW(Exception(static_cast<int>(status), httpErrorCategory())
                   << SpecificErrorMessage(withoutCredentials(fullUrl())));
    }
    return static_cast<int>(status);
}

int CurlRequest::perform(Method method) {
    init(method);
    const std::error_code ec = easy_->perform().get();
    if (ec) throwTransferError(ec);
    finishBody();
    return getHttpCodeOrException(easy_->getResponseCode());
}

void CurlRequest::asyncPerform(Method method, Completion completion) {
    init(method);
    easy_->perform([this, completion = std::move(completion)](const std::error_code& ec) {
        int status = 0;
        std::exception_ptr error;
        try {
            if (ec) throwTransferError(ec);
            finishBody();
            status = getHttpCodeOrException(easy_->getResponseCode());
        } catch (const std::exception&) {
            error = std::current_exception();
        }
        completion(status, error);
    });
}

void CurlRequest::interrupt(bool interrupt) {
    if (interrupt) easy_->cancel();
}

}  // namespace nuvex::orvo::http::client
