/*
 * Wraps one libcurl easy handle: setters turn typed values into options, and static bridges carry
 * libcurl's callbacks to the functions stored in the object. Stand-alone, perform blocks in
 * curl_easy_perform and then calls the completion. Bound to a Multi, perform registers the
 * transfer under the Multi's lock, and finishTransfer later takes the completion out under that
 * same lock, so that only one side can deliver it. The native handle keeps raw pointers to this
 * object and to its lists, which must therefore stay in place while a transfer uses them.
 */
#include "transferloop/easy.h"

#include "callback_guard.h"
#include "verbose.h"

#include "transferloop/error.h"
#include "transferloop/global_init.h"
#include "transferloop/multi.h"
#include "utils/log.h"

#include <boost/throw_exception.hpp>
#include <curl/curl.h>

namespace nuvex::curl {
namespace {

// Throws for every code but CURLE_OK, so a setter that makes several calls stops at the first
// refusal and leaves the options before it set. An option that libcurl does not know, for
// instance, arrives as code 48.
void checkError(CURLcode code) {
    if (code != CURLE_OK) BOOST_THROW_EXCEPTION(Exception(std::error_code(code, errorCategory())));
}

// curl_easy_setopt is variadic and converts nothing, so T must be the very type libcurl reads for
// the option: long for switches and numbers (1L, not 1), curl_off_t for the _LARGE options, a
// pointer for texts and lists.
template <class T>
void setOption(void* handle, CURLoption option, T value) {
    checkError(curl_easy_setopt(static_cast<CURL*>(handle), option, value));
}

// Texts whose empty form unsets the option.
const char* orNull(const std::string& text) {
    // The result points into `text` and is good only while the caller's string lives.
    return text.empty() ? nullptr : text.c_str();
}

const char* certType(CertOrPrivateKeyType type) {
    switch (type) {
        case CertOrPrivateKeyType::Pem:
            return "PEM";
        case CertOrPrivateKeyType::Der:
            return "DER";
        case CertOrPrivateKeyType::Eng:
            return "ENG";
    }
    // Reached only by a value outside the enumeration, which then counts as PEM.
    return "PEM";
}

// libcurl copies every text option, so the views need only live for the call.
std::string terminated(std::string_view view) {
    // A view need not end in a null character, which libcurl's text options need. The returned
    // temporary lives to the end of the caller's full expression, so its c_str() stays valid
    // through the setopt call.
    return std::string(view);
}

}  // namespace

// The user pointer is the Multi, not the Easy: libcurl may keep a connection for reuse after the
// transfer that opened it, so its socket can outlive that Easy. An exception becomes
// CURL_SOCKET_BAD, which fails the connection attempt.
int Easy::openSocketBridge(void* multi, int purpose, void* address) {
    return aux::guarded(static_cast<int>(CURL_SOCKET_BAD), "cannot open a socket",
                        [&] { return static_cast<Multi*>(multi)->openSocket(purpose, address); });
}

int Easy::closeSocketBridge(void* multi, int socket) {
    return aux::guarded(0, "cannot close a socket", [&] {
        static_cast<Multi*>(multi)->closeSocket(socket);
        return 0;
    });
}

Easy::Easy(std::shared_ptr<Multi> multi, void* handle, bool ownsHandle)
    : multi_(std::move(multi)), handle_(handle), ownsHandle_(ownsHandle) {
    init();
}

Easy::Easy(void* handle, bool ownsHandle) : handle_(handle), ownsHandle_(ownsHandle) {
    init();
}

void Easy::init() {
    // Taken before the first libcurl call. hold_ is the first member declared and so the last
    // destroyed, after the destructor has cleaned up the handle.
    hold_ = GlobalInit::acquire();
    if (!handle_) {
        handle_ = curl_easy_init();
        if (!handle_) BOOST_THROW_EXCEPTION(Exception(std::error_code(CURLE_FAILED_INIT, errorCategory())));
        ownsHandle_ = true;
    }
    try {
        setOption(handle_, CURLOPT_READFUNCTION, &Easy::readBridge);
        setOption(handle_, CURLOPT_READDATA, this);
        setOption(handle_, CURLOPT_WRITEFUNCTION, &Easy::writeBridge);
        setOption(handle_, CURLOPT_WRITEDATA, this);
        setOption(handle_, CURLOPT_HEADERFUNCTION, &Easy::headerBridge);
        setOption(handle_, CURLOPT_HEADERDATA, this);
        setOption(handle_, CURLOPT_NOPROGRESS, multi_ ? 1L : 0L);
        setOption(handle_, CURLOPT_XFERINFOFUNCTION, &Easy::progressBridge);
        setOption(handle_, CURLOPT_XFERINFODATA, this);
        // Lets fromNative get from a bare native handle back to this object.
        setOption(handle_, CURLOPT_PRIVATE, this);
        // Without it libcurl swaps the process's SIGPIPE handler in and out
        // around every step of every transfer, from whichever thread runs it:
        // two system calls each time, and a race between threads over one
        // process-wide setting. Its sends use MSG_NOSIGNAL and names are
        // resolved on its own threads, so no signal is needed.
        setOption(handle_, CURLOPT_NOSIGNAL, 1L);
        if (multi_) {
            setOption(handle_, CURLOPT_OPENSOCKETFUNCTION, &Easy::openSocketBridge);
            setOption(handle_, CURLOPT_OPENSOCKETDATA, multi_.get());
            setOption(handle_, CURLOPT_CLOSESOCKETFUNCTION, &Easy::closeSocketBridge);
            setOption(handle_, CURLOPT_CLOSESOCKETDATA, multi_.get());
        }
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so an owned handle has to be
        // cleaned up here. A handle that is not owned stays with its owner.
        if (ownsHandle_) curl_easy_cleanup(handle_);
        throw;
    }
}

// The order matters: a running transfer is ended first, then an owned handle goes, and the lists
// are freed last because libcurl holds only pointers to them. A std::exception from the completion
// is logged, since one that left the destructor would end the program.
Easy::~Easy() {
    try {
        cancel();
    } catch (const std::exception& e) {
        ORVO_LOG(error) << "transfer completion failed: " << e.what();
    }
    if (ownsHandle_) curl_easy_cleanup(handle_);
    completion_ = nullptr;
    postQuoteList_ = StringList();
    headerList_ = StringList();
}

Easy* Easy::fromNative(void* handle) {
    // libcurl returns the private pointer as char*, so it is cast back to the type init stored. A
    // handle on which none was set gives null.
    char* self = nullptr;
    if (!handle || curl_easy_getinfo(static_cast<CURL*>(handle), CURLINFO_PRIVATE, &self) != CURLE_OK) {
        return nullptr;
    }
    return reinterpret_cast<Easy*>(self);
}

void Easy::setProgressCallback(ProgressFunction f) {
    progress_ = std::move(f);
    // A stand-alone handle keeps the hook that init switched on, because progressBridge is where
    // it notices cancelled_.
    if (multi_) setOption(handle_, CURLOPT_NOPROGRESS, progress_ ? 0L : 1L);
}

long Easy::getResponseCode() const {
    long code = 0;
    checkError(curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_RESPONSE_CODE, &code));
    return code;
}

void Easy::setTimeout(std::chrono::milliseconds timeout) {
    // Zero means no limit.
    setOption(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
}
void Easy::setConnectTimeout(std::chrono::seconds timeout) {
    // Zero selects libcurl's own default of 300 seconds, not an endless wait.
    setOption(handle_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout.count()));
}
// Works only together with setLowSpeedLimit; while either is 0 the check is off. With a limit of
// 100 and a time of 30, a transfer that stays below 100 bytes per second for 30 seconds fails.
void Easy::setLowSpeedTime(std::chrono::seconds time) {
    setOption(handle_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(time.count()));
}
void Easy::setLowSpeedLimit(unsigned bytesPerSecond) {
    setOption(handle_, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(bytesPerSecond));
}
void Easy::setTcpKeepAlive(bool on) {
    setOption(handle_, CURLOPT_TCP_KEEPALIVE, on ? 1L : 0L);
}
void Easy::setHttpVersion(HttpVersion version) {
    // Every value but Http10 selects HTTP/1.1, so HTTP/2 is not requested. The constants are made
    // long, the type libcurl reads.
    setOption(handle_, CURLOPT_HTTP_VERSION,
              version == HttpVersion::Http10 ? long{CURL_HTTP_VERSION_1_0} : long{CURL_HTTP_VERSION_1_1});
}
void Easy::setFollowLocation(bool on) {
    setOption(handle_, CURLOPT_FOLLOWLOCATION, on ? 1L : 0L);
}
void Easy::setMaxRedirects(long count) {
    // 0 makes the first redirect fail; -1 lifts the limit.
    setOption(handle_, CURLOPT_MAXREDIRS, count);
}
void Easy::setRedirectProtocols(const std::string& protocols) {
    setOption(handle_, CURLOPT_REDIR_PROTOCOLS_STR, protocols.c_str());
}
void Easy::setProtocols(const std::string& protocols) {
    setOption(handle_, CURLOPT_PROTOCOLS_STR, protocols.c_str());
}
void Easy::setUnRestrictedAuth(bool on) {
    setOption(handle_, CURLOPT_UNRESTRICTED_AUTH, on ? 1L : 0L);
}

void Easy::setProxy(const std::string& address) {
    if (address.empty()) {
        // A null proxy alone would send libcurl to the proxy variables of the environment. The "*"
        // exempts every host, so those are ignored as well.
        setOption(handle_, CURLOPT_NOPROXY, "*");
        setOption(handle_, CURLOPT_PROXY, static_cast<const char*>(nullptr));
    } else {
        setOption(handle_, CURLOPT_NOPROXY, "");
        setOption(handle_, CURLOPT_PROXY, address.c_str());
    }
}
void Easy::setProxyUsernamePassword(const std::string& userColonPassword) {
    setOption(handle_, CURLOPT_PROXYUSERPWD, orNull(userColonPassword));
}
void Easy::setNoProxy(const std::string& hosts) {
    setOption(handle_, CURLOPT_NOPROXY, hosts.c_str());
}
void Easy::setUsername(const std::string& user) {
    setOption(handle_, CURLOPT_USERNAME, orNull(user));
}
void Easy::setPassword(const std::string& password) {
    setOption(handle_, CURLOPT_PASSWORD, orNull(password));
}
void Easy::setUsernamePassword(const std::string& userColonPassword) {
    setOption(handle_, CURLOPT_USERPWD, orNull(userColonPassword));
}
void Easy::setUserAgent(const std::string& userAgent) {
    setOption(handle_, CURLOPT_USERAGENT, orNull(userAgent));
}
void Easy::setUrl(const std::string& url) {
    setOption(handle_, CURLOPT_URL, url.c_str());
}

void Easy::setHttpMethod(HttpMethod method) {
    setOption(handle_, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    // A handle runs many transfers: what an earlier HEAD or PUT switched on
    // must not turn the next GET into a HEAD or a POST into a PUT.
    setOption(handle_, CURLOPT_NOBODY, 0L);
    // Switching upload off also puts libcurl back to GET, which ends an earlier POST. DELETE below
    // only renames the request and relies on this: it goes out as a GET under another verb, not as
    // a leftover POST.
    setOption(handle_, CURLOPT_UPLOAD, 0L);
    switch (method) {
        case HttpMethod::Post:
            setOption(handle_, CURLOPT_POST, 1L);
            break;
        case HttpMethod::Get:
            setOption(handle_, CURLOPT_HTTPGET, 1L);
            break;
        case HttpMethod::Head:
            setOption(handle_, CURLOPT_CUSTOMREQUEST, "HEAD");
            // The custom verb alone would leave libcurl waiting for the bytes that Content-Length
            // announces, which a HEAD response does not carry. This option tells it to expect no
            // body.
            setOption(handle_, CURLOPT_NOBODY, 1L);
            break;
        case HttpMethod::Delete:
            setOption(handle_, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
        case HttpMethod::Put:
            setOption(handle_, CURLOPT_UPLOAD, 1L);
            break;
    }
}

void Easy::setPostFieldSize(std::int64_t size) {
    setOption(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
}
void Easy::setPostFields(const char* data) {
    // libcurl also takes this option as a switch to POST, so setHttpMethod for another method has
    // to come after it.
    setOption(handle_, CURLOPT_POSTFIELDS, data);
}
void Easy::setInFileSize(std::int64_t size) {
    setOption(handle_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
}
void Easy::setUpload(bool on) {
    // For HTTP this changes the method too: on means PUT, off means GET. A method chosen earlier
    // with setHttpMethod is lost.
    setOption(handle_, CURLOPT_UPLOAD, on ? 1L : 0L);
}

void Easy::setHttpHeader(StringList list, bool secureClear) {
    // libcurl keeps the pointer and copies nothing. The move below hands the same entries to
    // headerList_, so the pointer stays good. If libcurl refuses the option, the throw leaves the
    // old list in place.
    setOption(handle_, CURLOPT_HTTPHEADER, list.native());
    // The old list goes (wiped by its own flag) only now that libcurl holds
    // the new one.
    headerList_ = std::move(list);
    // Set after the move, because until then the flag still decides how the old entries are freed.
    headerList_.setSecureClear(secureClear);
}

void Easy::setPostQuote(StringList list) {
    setOption(handle_, CURLOPT_POSTQUOTE, list.native());
    postQuoteList_ = std::move(list);
}

void Easy::setVerbose(bool on) {
    setOption(handle_, CURLOPT_VERBOSE, on ? 1L : 0L);
    // Without a debug function libcurl writes its trace to stderr; the bridge sends it through
    // debug, which masks it first.
    setOption(handle_, CURLOPT_DEBUGFUNCTION, &Easy::debugBridge);
    setOption(handle_, CURLOPT_DEBUGDATA, this);
}

void Easy::setCookieJar(const std::filesystem::path& path) {
    // libcurl writes the jar when the handle is cleaned up, so with an owned handle the file is
    // written only as this Easy is destroyed.
    setOption(handle_, CURLOPT_COOKIEJAR, path.string().c_str());
}
void Easy::setCookieFile(const std::filesystem::path& path) {
    // Naming a file also turns on cookie handling for the handle, even if the file does not exist.
    setOption(handle_, CURLOPT_COOKIEFILE, path.string().c_str());
}
void Easy::setSslVerifyPeer(bool on) {
    setOption(handle_, CURLOPT_SSL_VERIFYPEER, on ? 1L : 0L);
    if (!on) ORVO_LOG(warning) << "TLS peer verification is switched off: any certificate is accepted";
}
void Easy::setSslVerifyHost(bool on) {
    setOption(handle_, CURLOPT_SSL_VERIFYHOST, on ? 1L : 0L);
    if (!on)
        ORVO_LOG(warning)
            << "TLS host name verification is switched off: a certificate for any host is accepted";
}
void Easy::setSslEngine(std::string_view engine) {
    setOption(handle_, CURLOPT_SSLENGINE, terminated(engine).c_str());
}
void Easy::setSslVersion(TlsVersion version) {
    long value = CURL_SSLVERSION_DEFAULT;
    // The TLS constants name the lowest version accepted, not the only one: Tls12 may still end in
    // a TLS 1.3 connection.
    switch (version) {
        case TlsVersion::Tls10:
            value = CURL_SSLVERSION_TLSv1;
            break;
        case TlsVersion::Tls12:
            value = CURL_SSLVERSION_TLSv1_2;
            break;
        case TlsVersion::Tls13:
            value = CURL_SSLVERSION_TLSv1_3;
            break;
        default:
            // Taken for Default and for values outside the enumeration. It leaves the minimum at
            // libcurl's default and asks for the default maximum.
            value = CURL_SSLVERSION_MAX_DEFAULT;
            break;
    }
    setOption(handle_, CURLOPT_SSLVERSION, value);
}
void Easy::setSslKey(std::string_view path) {
    setOption(handle_, CURLOPT_SSLKEY, terminated(path).c_str());
}
void Easy::setSslKeyType(CertOrPrivateKeyType type) {
    // With Eng, the text given to setSslKey is an identifier for the crypto engine, not a file
    // path.
    setOption(handle_, CURLOPT_SSLKEYTYPE, certType(type));
}
void Easy::setSslCert(std::string_view path) {
    setOption(handle_, CURLOPT_SSLCERT, terminated(path).c_str());
}
void Easy::setSslCertType(CertOrPrivateKeyType type) {
    setOption(handle_, CURLOPT_SSLCERTTYPE, certType(type));
}
// setUseSsl casts the enumeration straight to libcurl's number, so the two must agree; both ends
// of the range, 0 and 3, are checked at compile time.
static_assert(static_cast<long>(UseSsl::None) == CURLUSESSL_NONE &&
              static_cast<long>(UseSsl::All) == CURLUSESSL_ALL);
void Easy::setUseSsl(UseSsl level) {
    setOption(handle_, CURLOPT_USE_SSL, static_cast<long>(level));
}
void Easy::setCaInfo(const std::filesystem::path& path) {
    setOption(handle_, CURLOPT_CAINFO, path.string().c_str());
}
void Easy::setCertStorePath(const std::filesystem::path& path) {
    // Names a directory of CA certificates, whereas setCaInfo names a single bundle file.
    setOption(handle_, CURLOPT_CAPATH, path.string().c_str());
}
void Easy::setCrlFile(const std::filesystem::path& path) {
    setOption(handle_, CURLOPT_CRLFILE, path.string().c_str());
}

void Easy::perform(Completion completion) {
    // Checked before anything changes, so an empty completion does not disturb a running transfer.
    if (!completion) throw std::bad_function_call();
    if (!multi_) {
        // Forgets a cancel that came while idle; otherwise progressBridge would abort the new
        // transfer at its first call.
        cancelled_ = false;
        const CURLcode code = curl_easy_perform(static_cast<CURL*>(handle_));
        completion(code == CURLE_OK ? std::error_code() : std::error_code(code, errorCategory()));
        return;
    }
    // Kept here: once the lock is let go, a completion on another thread may
    // destroy this Easy.
    const std::shared_ptr<Multi> multi = multi_;
    // Ends once this call has registered its own transfer. The lock is free between passes, so
    // another start may slip in and need cancelling too. `completion` is moved only on the pass
    // that starts, so it is still whole for the next try.
    for (bool started = false; !started;) {
        {
            // Held across the add, so that a cancel from another thread finds
            // the transfer either not started or fully registered.
            auto lock = multi->lock();
            if (!inTransfer_) {
                cancelled_ = false;
                completion_ = std::move(completion);
                inTransfer_ = true;
                try {
                    multi->add(this);
                } catch (...) {
                    try {
                        // Makes the Easy idle again and drops the completion. A second failure
                        // here is swallowed, so that the caller gets the refusal from add.
                        finishTransfer();
                    } catch (...) {
                    }
                    throw;
                }
                started = true;
            }
        }
        // A transfer still runs on the handle: it ends as cancelled, its
        // completion called outside the lock, before this one starts. The
        // usual start takes the lock once.
        if (!started) cancel();
    }
    // A transfer that libcurl ended at once completes now, outside the lock.
    multi->processMessages();
}

std::future<std::error_code> Easy::perform() {
    // std::function needs a copyable target and std::promise cannot be copied, so the promise is
    // shared. A refusal by the Multi is thrown from this call, not passed through the future. On a
    // bound Easy, waiting for an unfinished transfer on the only thread that runs the I/O context
    // blocks for good.
    auto promise = std::make_shared<std::promise<std::error_code>>();
    auto future = promise->get_future();
    perform([promise](const std::error_code& result) { promise->set_value(result); });
    return future;
}

// Decides who ends the transfer: the first caller clears inTransfer_ and gets the completion, a
// later one gets an empty function. The completion is returned rather than called because the lock
// is still held here.
Easy::Completion Easy::finishTransfer() {
    if (!inTransfer_) return {};
    inTransfer_ = false;
    Completion completion = std::move(completion_);
    // A moved-from std::function has an unspecified value; this makes it empty.
    completion_ = nullptr;
    multi_->remove(this);
    return completion;
}

void Easy::cancel() {
    // Another thread may be inside curl_easy_perform, and libcurl forbids using one handle from
    // two threads at once, so only the atomic flag is set. progressBridge reads it and returns 1,
    // which ends the transfer.
    if (!multi_) {
        cancelled_ = true;
        return;
    }
    Completion completion;
    {
        // Under the lock no socket action runs, so the progress bridge cannot
        // turn this cancel into an abort of its own.
        auto lock = multi_->lock();
        cancelled_ = true;
        completion = finishTransfer();
    }
    multi_->complete(std::move(completion), std::make_error_code(std::errc::operation_canceled));
}

std::size_t Easy::readBridge(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* easy = static_cast<Easy*>(self);
    if (!easy->read_) return 0;
    // A failure must not answer 0, which means a normal end of the body: a cut-off request could
    // then pass as complete.
    return aux::guarded(static_cast<std::size_t>(CURL_READFUNC_ABORT), "request body read failed",
                        [&] { return easy->read_(buffer, size * count); });
}

std::size_t Easy::writeBridge(char* data, std::size_t size, std::size_t count, void* self) {
    auto* easy = static_cast<Easy*>(self);
    // Claiming all the bytes drops them quietly; a smaller count would fail the transfer.
    if (!easy->write_) return size * count;
    // Less than all makes libcurl end the transfer with its write error.
    return aux::guarded(std::size_t{0}, "response body write failed",
                        [&] { return easy->write_(data, size * count); });
}

std::size_t Easy::headerBridge(char* data, std::size_t size, std::size_t count, void* self) {
    auto* easy = static_cast<Easy*>(self);
    if (!easy->header_) return size * count;
    return aux::guarded(std::size_t{0}, "response header failed", [&] {
        // The view points into libcurl's buffer: it has no terminating null and is good only
        // during this call. The function returns nothing, so it can end the transfer only by
        // throwing.
        easy->header_(std::string_view(data, size * count));
        return size * count;
    });
}

int Easy::progressBridge(void* self, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t ulTotal,
                         std::int64_t ulNow) {
    auto* easy = static_cast<Easy*>(self);
    // Tested before progress_, so that a cancel works without a progress function. Any non-zero
    // answer makes libcurl abort.
    if (easy->cancelled_) return 1;
    if (!easy->progress_) return 0;
    return aux::guarded(1, "progress function failed", [&] {
        // The casts keep the low 32 bits: 5,000,000,000 bytes arrive as 705,032,704.
        return easy->progress_(static_cast<unsigned>(dlTotal), static_cast<unsigned>(dlNow),
                               static_cast<unsigned>(ulTotal), static_cast<unsigned>(ulNow))
                   ? 0
                   : 1;
    });
}

int Easy::debugBridge(void*, int kind, char* data, std::size_t size, void* self) {
    return aux::guarded(0, "verbose trace failed", [&] {
        static_cast<Easy*>(self)->debug(kind, data, size);
        return 0;
    });
}

void Easy::debug(int kind, const char* data, std::size_t size) {
    const char* label = nullptr;
    switch (kind) {
        case CURLINFO_TEXT:
            ORVO_LOG(debug) << "== Info: "
                            << aux::maskInfoText(std::string_view(data, size), verboseDetail_.queryStrings);
            return;
        case CURLINFO_HEADER_IN:
            label = "<= Recv header";
            break;
        case CURLINFO_HEADER_OUT:
            label = "=> Send header";
            break;
        case CURLINFO_DATA_IN:
            label = "<= Recv data";
            break;
        case CURLINFO_DATA_OUT:
            label = "=> Send data";
            break;
        case CURLINFO_SSL_DATA_IN:
            label = "<= Recv SSL data";
            break;
        case CURLINFO_SSL_DATA_OUT:
            label = "=> Send SSL data";
            break;
        default:
            return;
    }
    if (kind == CURLINFO_HEADER_IN || kind == CURLINFO_HEADER_OUT) {
        // Outgoing request headers come as one block of several lines, so the masking works on
        // lines, not on the piece as a whole. The result is a separate string, passed on with its
        // own length.
        const std::string masked = aux::maskHeaderLines(data, size, verboseDetail_.queryStrings);
        aux::curlVerbose(label, reinterpret_cast<const unsigned char*>(masked.data()), masked.size());
        return;
    }
    // Body bytes pass this test only with `bodies` on and secureClear_ off; the other three
    // combinations log the size alone.
    if ((kind == CURLINFO_DATA_IN || kind == CURLINFO_DATA_OUT) && (secureClear_ || !verboseDetail_.bodies)) {
        aux::curlVerboseSize(label, size);
        return;
    }
    aux::curlVerbose(label, reinterpret_cast<const unsigned char*>(data), size);
}

}  // namespace nuvex::curl
