// Easy: one libcurl transfer handle with typed option setters and the
// callbacks that bridge libcurl to std::function objects.
//
// An Easy runs alone (perform blocks the calling thread in one libcurl call)
// or is bound to a Multi (multi.h), which drives it on the Multi's I/O
// context. The native handle is either made by the Easy, which then cleans it
// up, or adopted from an owner (the HTTP client's handle pool) that keeps it:
// such a handle keeps every option set on it until its owner resets it.
//
// Setters throw curl::Exception (category "curl", libcurl's code) when libcurl
// refuses an option. The outcome of a transfer is never thrown: the
// completion receives value 0 of the system category for success, the
// CURLcode in "curl", or std::errc::operation_canceled.
//
// Threads: setters and perform run on one thread at a time. cancel() may be
// called from any thread; on a Multi it completes the transfer on the calling
// thread, and a transfer completes exactly once whether cancel or the Multi
// finishes it first. No completion runs under the Multi's lock (multi.h).
// The caller keeps the Easy alive until the completion has run; destroying it
// mid-transfer completes the transfer as cancelled.
#pragma once

#include "transferloop/string_list.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace nuvex::curl {

class GlobalInit;
class Multi;

enum class HttpMethod { Post = 0, Get = 1, Head = 2, Delete = 3, Put = 4 };
enum class HttpVersion { Http10 = 0, Http11 = 1 };
enum class TlsVersion { Tls10 = 0, Tls12 = 1, Tls13 = 2, Default = 3 };
enum class CertOrPrivateKeyType { Pem = 0, Der = 1, Eng = 2 };
// When a transfer whose scheme is not TLS of itself (ftp://) must switch to
// TLS: never, if the server offers it, for the control connection, for all.
enum class UseSsl { None = 0, Try = 1, Control = 2, All = 3 };

// What the verbose trace shows beyond its default: header lines with the
// values of Authorization, Proxy-Authorization, Cookie, Set-Cookie and
// X-ORVO-Token masked in both directions, URLs without their query strings,
// and of every body only its size. Secret headers stay masked whatever is
// asked, and a transfer marked secure-clear never shows body bytes.
struct VerboseDetail {
    bool queryStrings = false;
    bool bodies = false;
};

class Easy {
public:
    using ReadFunction = std::function<std::size_t(char* buffer, std::size_t size)>;
    using WriteFunction = std::function<std::size_t(const char* data, std::size_t size)>;
    using HeaderFunction = std::function<void(std::string_view line)>;
    // Counts modulo 2^32; false aborts the transfer (code 42 of "curl").
    using ProgressFunction =
        std::function<bool(unsigned dlTotal, unsigned dlNow, unsigned ulTotal, unsigned ulNow)>;
    using Completion = std::function<void(const std::error_code&)>;

    // Bound to `multi`; `handle` is a native handle to adopt, or null for a
    // new one that this Easy owns whatever `ownsHandle` says.
    Easy(std::shared_ptr<Multi> multi, void* handle, bool ownsHandle);
    // Stand-alone.
    explicit Easy(void* handle = nullptr, bool ownsHandle = false);
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
    ~Easy();

    // The Easy whose native handle this is, or null.
    static Easy* fromNative(void* handle);
    void* native() const { return handle_; }
    // The status of the last response (0 when none came).
    long getResponseCode() const;

    // Each replaces the stored function; an empty one removes it. Without a
    // write function received data is dropped; without a read function the
    // body is empty.
    void setReadCallback(ReadFunction f) { read_ = std::move(f); }
    void setWriteCallback(WriteFunction f) { write_ = std::move(f); }
    void setHeaderCallback(HeaderFunction f) { header_ = std::move(f); }
    // libcurl calls the progress hook of a transfer on a Multi only while a
    // progress function is set (cancel needs none there); a stand-alone
    // transfer always has it, since cancel reaches it through the hook.
    void setProgressCallback(ProgressFunction f);

    // Whole-transfer limit.
    void setTimeout(std::chrono::milliseconds timeout);
    void setConnectTimeout(std::chrono::seconds timeout);
    // The transfer fails (code 28) when it moves fewer than `limit` bytes per
    // second for `time`.
    void setLowSpeedTime(std::chrono::seconds time);
    void setLowSpeedLimit(unsigned bytesPerSecond);
    void setTcpKeepAlive(bool on);
    void setHttpVersion(HttpVersion version);
    void setFollowLocation(bool on);
    // At most this many redirects are followed (libcurl 7.88 has no limit of
    // its own).
    void setMaxRedirects(long count);
    // The protocols a redirect may lead to, as libcurl's comma-separated
    // list ("https", "http,https").
    void setRedirectProtocols(const std::string& protocols);
    // The only protocols the transfer may use, as libcurl's comma-separated
    // list ("ftp,ftps"): a URL of another scheme fails with code 1.
    void setProtocols(const std::string& protocols);
    // true also sends credentials to the hosts that redirects lead to.
    void setUnRestrictedAuth(bool on);
    // A non-empty address sends every host through it (the no-proxy list
    // becomes empty: set a no-proxy list after the proxy); an empty one
    // means no proxy for any host, environment proxies included.
    void setProxy(const std::string& address);
    void setProxyUsernamePassword(const std::string& userColonPassword);
    void setNoProxy(const std::string& hosts);
    // For these an empty text unsets the option.
    void setUsername(const std::string& user);
    void setPassword(const std::string& password);
    void setUsernamePassword(const std::string& userColonPassword);
    void setUserAgent(const std::string& userAgent);
    void setUrl(const std::string& url);
    // Clears a custom method, switches off upload and no-body, then sets
    // the method; a value outside the enumeration only clears.
    void setHttpMethod(HttpMethod method);
    // Request body length; the body comes from the read function. -1: unknown
    // (chunked with HTTP/1.1).
    void setPostFieldSize(std::int64_t size);
    // A POST body that libcurl sends from the caller's memory, not through the
    // read function; the bytes stay in place, unchanged, until the transfer
    // and its redirects are over. Null goes back to the read function.
    void setPostFields(const char* data);
    // Upload (PUT) body length, so that an upload also works over HTTP/1.0.
    void setInFileSize(std::int64_t size);
    void setUpload(bool on);
    // The list replaces the header list (the old one is freed after the new
    // one is in place), with its secure-clear flag set to `secureClear`.
    void setHttpHeader(StringList list, bool secureClear);
    // FTP commands sent after the transfer.
    void setPostQuote(StringList list);
    // The trace goes to the process log at debug severity, as VerboseDetail
    // describes.
    void setVerbose(bool on);
    void setVerboseDetail(VerboseDetail detail) { verboseDetail_ = detail; }
    void setCookieJar(const std::filesystem::path& path);
    void setCookieFile(const std::filesystem::path& path);
    // Marks the transfer's data as secret: the verbose trace then writes no
    // body bytes. libcurl has no option to wipe its own buffers, so nothing
    // is passed to it.
    void setSecureClear(bool on) { secureClear_ = on; }
    bool secureClear() const { return secureClear_; }
    // Both are on unless switched off; switching one off is logged as a
    // warning each time, since the transfer then trusts whoever answers.
    void setSslVerifyPeer(bool on);
    void setSslVerifyHost(bool on);
    void setSslEngine(std::string_view engine);
    void setSslVersion(TlsVersion version);
    void setUseSsl(UseSsl level);
    void setSslKey(std::string_view path);
    void setSslKeyType(CertOrPrivateKeyType type);
    void setSslCert(std::string_view path);
    void setSslCertType(CertOrPrivateKeyType type);
    void setCaInfo(const std::filesystem::path& path);
    void setCertStorePath(const std::filesystem::path& path);
    void setCrlFile(const std::filesystem::path& path);

    // Starts the transfer; `completion` is called exactly once. Stand-alone,
    // the transfer and the completion run before this returns. Bound, a
    // transfer that libcurl ends at once completes before this returns; if
    // the Multi refuses the handle, its curl::Exception is thrown and the
    // completion is dropped. A transfer still running is first completed as
    // cancelled.
    void perform(Completion completion);
    std::future<std::error_code> perform();
    // Stops the transfer: on a Multi it completes at once as cancelled; a
    // stand-alone transfer on another thread aborts at its next progress
    // call (code 42). A cancel while idle does not reach later transfers.
    void cancel();

private:
    friend class Multi;

    void init();
    // REQUIRES: the Multi's lock is held. Takes the running transfer out of
    // the Multi and hands back its completion (empty when none runs).
    Completion finishTransfer();
    void debug(int kind, const char* data, std::size_t size);

    static std::size_t readBridge(char* buffer, std::size_t size, std::size_t count, void* self);
    static std::size_t writeBridge(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t headerBridge(char* data, std::size_t size, std::size_t count, void* self);
    static int progressBridge(void* self, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t ulTotal,
                              std::int64_t ulNow);
    static int openSocketBridge(void* multi, int purpose, void* address);
    static int closeSocketBridge(void* multi, int socket);
    static int debugBridge(void* handle, int kind, char* data, std::size_t size, void* self);

    std::shared_ptr<GlobalInit> hold_;
    std::shared_ptr<Multi> multi_;
    void* handle_ = nullptr;
    bool ownsHandle_ = false;
    ReadFunction read_;
    WriteFunction write_;
    HeaderFunction header_;
    ProgressFunction progress_;
    StringList headerList_;
    StringList postQuoteList_;
    std::atomic<bool> cancelled_{false};
    bool secureClear_ = false;
    VerboseDetail verboseDetail_;
    // Guarded by the Multi's lock.
    bool inTransfer_ = false;
    Completion completion_;
};

}  // namespace nuvex::curl
