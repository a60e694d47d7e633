#include "curl_request.h"

#include "curl_handle_pool.h"
#include "header_wipe.h"
#include "url_parts.h"

#include "netcall/http_error.h"
#include "netcall/settings.h"
#include "transferloop/easy.h"
#include "transferloop/error.h"
#include "utils/exception.h"
#include "utils/text.h"
#include "utils/wipe.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <streambuf>

namespace nuvex::orvo::http::client {
namespace {

// libcurl 7.88 follows any number of redirects; later releases stop at 30.
constexpr long kMaxRedirects = 30;
// libcurl's code for a malformed URL.
constexpr int kUrlMalformat = 3;
// libcurl's code for a failed write of received data.
constexpr int kWriteError = 23;

// The read area of a stream buffer, which the buffer keeps to itself and its
// derived classes.
struct StreamBufferPeek : std::streambuf {
    static const char* next(std::streambuf* buffer) { return (buffer->*&StreamBufferPeek::gptr)(); }
    // Moves past `count` bytes of the read area, as reading them would.
    static void skip(std::streambuf* buffer, int count) { (buffer->*&StreamBufferPeek::gbump)(count); }
};

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string lowered(const char* text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "scheme://host:port" with scheme and host in lower case and the port
// spelled out, as libcurl reads the URL; empty when it cannot.
std::string originOf(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return {};
    std::string origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = lowered(scheme) + "://" + lowered(host) + ":" + port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return origin;
}

bool schemeAllowed(const std::string& url, const std::string& allowed) {
    const auto end = url.find("://");
    if (end == std::string::npos) return false;
    const std::string scheme = lowered(url.substr(0, end).c_str());
    std::size_t at = 0;
    while (at <= allowed.size()) {
        const std::size_t comma = std::min(allowed.find(',', at), allowed.size());
        if (allowed.compare(at, comma - at, scheme) == 0) return true;
        at = comma + 1;
    }
    return false;
}

// The status code as atol reads the three characters after the version:
// leading white space and a sign allowed, digits up to the first other one.
long statusOf(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers that speak for the user and so stay with the origin they were
// given for; libcurl drops its own (credentials, cookies) the same way.
bool isOriginSecret(const std::string& name) {
    const IRequest::HeadersIequals equal;
    return equal(name, "Authorization") || equal(name, "Cookie") || equal(name, "X-ORVO-Token");
}

std::error_code curlCode(int code) {
    return std::error_code(code, curl::errorCategory());
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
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
    if (secureClearRequestHeaders_) {
        wipeValues(requestHeaders_);
        wipeValues(appliedHeaders_);
    }
    if (secureClearResponseHeaders_) {
        wipeValues(responseHeaders_);
        wipeValues(finalResponseHeaders_);
        wipeWithRandomBytes(headerLines_.data(), headerLines_.size());
    }
    // The wrapper goes first, so that nothing touches the handle once the
    // pool may hand it to another request.
    explicit_bzero(user_.data(), user_.size());
    explicit_bzero(password_.data(), password_.size());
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
    // Redirects are followed here, not by libcurl, which would send the
    // token header on to any host.
    followRedirects_ = true;
    easy_->setFollowLocation(false);
    easy_->setUnRestrictedAuth(false);
    const auto total = settings->totalTimeout();
    // Capped where the deadline's clock arithmetic stays far from overflow
    // (some 68 years).
    totalTimeout_ = std::chrono::seconds(
        total && *total >= 0 ? std::min<std::int64_t>(*total, std::numeric_limits<std::int32_t>::max())
                             : ISettings::kDefaultTotalTimeout);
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
    explicit_bzero(user_.data(), user_.size());
    explicit_bzero(password_.data(), password_.size());
    user_ = user;
    password_ = password;
    easy_->setUsername(user);
    easy_->setPassword(password);
    credentialsOnHandle_ = Credentials::Own;
}

IRequest::Headers& CurlRequest::requestHeaders() {
    return requestHeaders_;
}
const IRequest::Headers& CurlRequest::responseHeaders() const {
    parseHeaderLines();
    return responseHeaders_;
}
const IRequest::Headers& CurlRequest::finalResponseHeaders() const {
    parseHeaderLines();
    return finalResponseHeaders_;
}

void CurlRequest::clearHeaderMaps() const {
    if (secureClearResponseHeaders_) {
        wipeValues(responseHeaders_);
        wipeValues(finalResponseHeaders_);
    }
    responseHeaders_.clear();
    finalResponseHeaders_.clear();
}

void CurlRequest::parseHeaderLines() const {
    if (headersParsed_) return;
    clearHeaderMaps();
    for (const auto& [offset, length] : headerSpans_) {
        const std::string_view line(headerLines_.data() + offset, length);
        const auto colon = line.find(':');
        const std::string name(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        if (value.size() >= 2) value.remove_suffix(2);
        if (offset >= finalBlock_) finalResponseHeaders_.emplace(name, trimmed(value));
        while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
        responseHeaders_.emplace(name, value);
    }
    headersParsed_ = true;
}

void CurlRequest::keepHeaderLine(std::string_view line) {
    if (secureClearResponseHeaders_ && headerLines_.size() + line.size() > headerLines_.capacity()) {
        // Grown by hand, so that the old buffer is wiped before it is freed.
        std::string grown;
        grown.reserve(2 * (headerLines_.size() + line.size()));
        grown = headerLines_;
        wipeWithRandomBytes(headerLines_.data(), headerLines_.size());
        headerLines_.swap(grown);
    }
    headerSpans_.emplace_back(headerLines_.size(), line.size());
    headerLines_.append(line);
    headersParsed_ = false;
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
    if (!responseHeaders_.empty() || !finalResponseHeaders_.empty()) clearHeaderMaps();
    if (secureClearResponseHeaders_) wipeWithRandomBytes(headerLines_.data(), headerLines_.size());
    headerLines_.clear();
    headerSpans_.clear();
    finalBlock_ = 0;
    headersParsed_ = true;
}

void CurlRequest::init(Method method) {
    // The hooks hold only this request: set once, they serve every transfer.
    if (requestBody_ && !readHooked_) {
        easy_->setReadCallback([this](char* buffer, std::size_t room) { return readBody(buffer, room); });
        readHooked_ = true;
    }
    if (responseBody_ && !writeHooked_) {
        easy_->setWriteCallback([this](const char* data, std::size_t size) { return writeBody(data, size); });
        writeHooked_ = true;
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
    // Where a redirect that keeps the method sends the body again from.
    if (requestBody_) bodyStart_ = requestBody_->tellg();
    bodySizeAtStart_ = requestBodySize_;
    sendBodyInPlace(method, size);

    if (!headerHooked_) {
        easy_->setHeaderCallback([this](std::string_view line) { onHeaderLine(line); });
        headerHooked_ = true;
    }
    if (method >= Post && method <= Put && method != methodOnHandle_) {
        easy_->setHttpMethod(static_cast<curl::HttpMethod>(method));
        methodOnHandle_ = method;
    }
    method_ = method;

    // A request sent again to the same URL keeps what was read from it and
    // the handle's copy of it.
    const bool sameUrl = !originUrl_.empty() && originUrl_.size() == baseUrl_.size() + pathQuery_.size() &&
                         originUrl_.compare(0, baseUrl_.size(), baseUrl_) == 0 &&
                         originUrl_.compare(baseUrl_.size(), std::string::npos, pathQuery_) == 0;
    if (!sameUrl) {
        originUrl_ = fullUrl();
        // Read from the URL only when a redirect asks: most requests have none.
        originRead_ = false;
        urlOnHandle_ = false;
    }
    hops_ = 0;
    discardBody_ = false;
    applyRequestHeaders(true);
    deadline_ = std::chrono::steady_clock::now() + totalTimeout_;
    applyDeadline();
    if (!urlOnHandle_) {
        easy_->setUrl(originUrl_);
        urlOnHandle_ = true;
    }
}

void CurlRequest::applyRequestHeaders(bool sameOrigin) {
    // The handle keeps the list it was given: the same headers for the same
    // kind of hop need no new one.
    if (!headersApplied_ || appliedSameOrigin_ != sameOrigin ||
        appliedSecure_ != secureClearRequestHeaders_ || !(appliedHeaders_ == requestHeaders_)) {
        curl::StringList lines;
        std::string line;
        for (const auto& [name, value] : requestHeaders_) {
            if (!sameOrigin && isOriginSecret(name)) continue;
            line.assign(name).append(": ").append(value);
            lines.add(line);
        }
        if (secureClearRequestHeaders_) explicit_bzero(line.data(), line.size());
        easy_->setHttpHeader(std::move(lines), secureClearRequestHeaders_);
        if (secureClearRequestHeaders_) wipeValues(appliedHeaders_);
        appliedHeaders_ = requestHeaders_;
        appliedSameOrigin_ = sameOrigin;
        appliedSecure_ = secureClearRequestHeaders_;
        headersApplied_ = true;
    }
    const Credentials wanted = sameOrigin ? Credentials::Own : Credentials::None;
    if (credentialsOnHandle_ != wanted) {
        easy_->setUsername(sameOrigin ? user_ : std::string());
        easy_->setPassword(sameOrigin ? password_ : std::string());
        credentialsOnHandle_ = wanted;
    }
}

void CurlRequest::applyDeadline() {
    if (totalTimeout_.count() == 0) {
        easy_->setTimeout(std::chrono::milliseconds(0));  // none
        return;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) throwTransferError(curlCode(CURLE_OPERATION_TIMEDOUT));
    easy_->setTimeout(left);
}

bool CurlRequest::prepareRedirect() {
    if (!followRedirects_) return false;
    const long status = easy_->getResponseCode();
    if (!isRedirect(status)) return false;
    char* location = nullptr;
    if (curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
        !location)
        return false;
    const std::string target = location;
    if (!originRead_) {
        origin_ = originOf(originUrl_);
        allowedSchemes_ = redirectProtocols(originUrl_);
        originRead_ = true;
    }
    if (++hops_ > kMaxRedirects) throwTransferError(curlCode(CURLE_TOO_MANY_REDIRECTS));
    if (!schemeAllowed(target, allowedSchemes_)) throwTransferError(curlCode(CURLE_UNSUPPORTED_PROTOCOL));

    // As libcurl does: 303 turns everything but HEAD into GET, 301 and 302
    // turn POST into GET; the rest send the same request again.
    if ((status == 303 && method_ != Head) || ((status == 301 || status == 302) && method_ == Post)) {
        method_ = Get;
        easy_->setHttpMethod(curl::HttpMethod::Get);
        methodOnHandle_ = Get;
    } else if ((method_ == Post || method_ == Put) && requestBody_ && !bodyInPlace_) {
        requestBody_->clear();
        requestBody_->seekg(bodyStart_);
        if (!*requestBody_) throwTransferError(curlCode(CURLE_SEND_FAIL_REWIND));
        requestBodySize_ = bodySizeAtStart_;
    }
    const std::string targetOrigin = originOf(target);
    applyRequestHeaders(!origin_.empty() && targetOrigin == origin_);
    applyDeadline();
    easy_->setUrl(target);
    urlOnHandle_ = false;
    return true;
}

// A small body in a string stream or a buffer stream sits whole in the
// stream's buffer: libcurl then sends it with the header from there, where
// the read hook would copy it in a second step and in a packet of its own.
void CurlRequest::sendBodyInPlace(Method method, std::int64_t size) {
    const char* data = nullptr;
    if (method == Post && requestBody_ && size > 0 && size <= std::numeric_limits<int>::max() &&
        *requestBody_) {
        std::streambuf* buffer = requestBody_->rdbuf();
        try {
            // Fills the buffer of a stream that reads ahead from a device.
            if (buffer != nullptr && buffer->sgetc() != std::streambuf::traits_type::eof() &&
                buffer->in_avail() >= size)
                data = StreamBufferPeek::next(buffer);
        } catch (const std::exception&) {
            // The read hook meets the failure again and ends the transfer.
        }
    }
    if (data == nullptr && !bodyInPlace_) return;
    bodyInPlace_ = data != nullptr;
    easy_->setPostFields(data);
    if (!bodyInPlace_) return;
    StreamBufferPeek::skip(requestBody_->rdbuf(), static_cast<int>(size));
    if (requestBodySized_) requestBodySize_ -= static_cast<std::uint32_t>(size);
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
    if (discardBody_) return size;
    responseBody_->write(data, static_cast<std::streamsize>(size));
    // Less than all ends the transfer with libcurl's write error: a full
    // disk must not pass for a complete body.
    return *responseBody_ ? size : 0;
}

void CurlRequest::onHeaderLine(std::string_view line) {
    // A status line opens the header block of a new response (a redirect,
    // an interim or proxy reply came before it).
    if (line.rfind("HTTP/", 0) == 0) {
        finalBlock_ = headerLines_.size();
        locationSeen_ = false;
        headersParsed_ = false;
        const auto space = line.find(' ');
        currentStatus_ = space == std::string_view::npos ? 0 : statusOf(line.substr(space + 1, 3));
        discardBody_ = false;
        return;
    }
    if (line == "\r\n" || line == "\n") {
        // The end of a header block: the body that follows a redirect that
        // will be followed is not the response's.
        discardBody_ = followRedirects_ && isRedirect(currentStatus_) && locationSeen_;
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    if (equalsIgnoringAsciiCase(line.substr(0, colon), "location")) locationSeen_ = true;
    // Kept as received; the maps are made when asked for.
    keepHeaderLine(line);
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
    for (;;) {
        const std::error_code ec = easy_->perform().get();
        if (ec) throwTransferError(ec);
        if (!prepareRedirect()) break;
    }
    finishBody();
    return getHttpCodeOrException(easy_->getResponseCode());
}

void CurlRequest::asyncPerform(Method method, Completion completion) {
    init(method);
    completion_ = std::move(completion);
    startAsync();
}

void CurlRequest::startAsync() {
    easy_->perform([this](const std::error_code& ec) { onAsyncDone(ec); });
}

void CurlRequest::onAsyncDone(const std::error_code& ec) {
    int status = 0;
    std::exception_ptr error;
    try {
        if (ec) throwTransferError(ec);
        // A hop the driver refuses still reaches the caller's completion.
        if (prepareRedirect()) {
            startAsync();
            return;
        }
        finishBody();
        status = getHttpCodeOrException(easy_->getResponseCode());
    } catch (const std::exception&) {
        error = std::current_exception();
    }
    // Taken out first: the completion may start the next transfer of this
    // request, or end the request.
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    completion(status, error);
}

void CurlRequest::interrupt(bool interrupt) {
    if (interrupt) easy_->cancel();
}

}  // namespace nuvex::orvo::http::client
