// FtpRequest: one FTP operation of a workflow (upload, download, delete a
// file, remove or make a directory), carried out by libcurl on an I/O
// context without blocking a thread.
//
//   auto request = std::make_shared<FtpRequest>(io);
//   request->kind = FtpKind::Download;
//   request->fullUrl = "ftp://host/dir/file";
//   request->start([request] { ... request->error, request->data ... });
//
// The fields are filled by one thread before start and read by it after the
// completion; while the transfer runs only the request's own callbacks touch
// them. interrupt may come from any thread at any time, also before start.
// The completion runs once, on a thread of the I/O context (or on the
// interrupting thread), and keeps the request alive until then.
//
// Only ftp:// and ftps:// are ever spoken. ftps (and ftp:// when the
// settings ask for TLS) verify the server's certificate against the system's
// CA store and the settings' CA file; nothing turns that off.
#pragma once

#include "netcall/settings.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}
namespace nuvex::curl {
class Easy;
class Multi;
}  // namespace nuvex::curl

namespace nuvex::orvo::ftp::client {

// What the person's settings say about workflow FTP transfers.
struct FtpSettings {
    // Downloads are collected in memory: a larger file fails with "curl"
    // code 63 (maximum file size exceeded).
    std::size_t maxDownloadSize = 256u * 1024 * 1024;
    // ftp:// goes over TLS as well (AUTH TLS), failing with servers that do
    // not offer it.
    bool requireTls = false;
    // Trusted besides the system's CA store (the platform's own CA).
    std::filesystem::path caFile;
    // The longest one transfer may take, whatever its own time-out says
    // (its 0, no limit, included), as for the service's HTTP transfers;
    // 0: only the transfer's own.
    std::chrono::seconds totalTimeout{http::client::ISettings::kDefaultTotalTimeout};
};

enum class FtpKind {
    None = 0,
    Upload = 1,
    Download = 2,
    DeleteFile = 3,
    RemoveDirectory = 4,
    MakeDirectory = 5
};

// Made by std::make_shared only: a running transfer holds a share.
class FtpRequest : public std::enable_shared_from_this<FtpRequest> {
public:
    using Completion = std::function<void()>;

    explicit FtpRequest(boost::asio::io_context& io);
    ~FtpRequest();
    FtpRequest(const FtpRequest&) = delete;
    FtpRequest& operator=(const FtpRequest&) = delete;

    // Checks the fields and sets the transfer up; a field that could inject
    // a command (CR, LF or NUL), a scheme other than ftp and ftps, or a
    // negative timeout fails with workflow error 21 naming the argument, and
    // nothing connects.
    void prepare();
    // Starts the prepared transfer; `completion` is called once when it has
    // ended, `error` set when it failed ("curl" codes, operation_canceled
    // after interrupt). Never throws.
    void start(Completion completion);
    // Ends the transfer as cancelled; before start, start ends at once.
    void interrupt();

    // The transfer's URL as the log may show it: without user and password.
    std::string loggedUrl() const;

    // Seconds for the whole operation; 0 is no limit.
    std::int64_t timeout = 0;
    FtpKind kind = FtpKind::None;
    // The file's URL (upload, download): fullUrl, or url when it is empty.
    std::string fullUrl;
    std::string url;
    // Empty: not given to libcurl, whose anonymous login then applies.
    std::string username;
    std::string password;
    // The server, and the argument of the command (delete, remove and make).
    std::string host;
    std::string path;
    // The content to upload, or what was downloaded.
    std::vector<char> data;
    std::exception_ptr error;
    FtpSettings settings;

private:
    std::shared_ptr<curl::Multi> multi_;
    std::unique_ptr<curl::Easy> easy_;
    std::string chosenUrl_;
    std::size_t uploaded_ = 0;
    bool tooLarge_ = false;
    std::atomic<bool> interrupted_{false};
};

// `text` with "ftp://" in front when it names no scheme; ftp:// and ftps://
// in any letter case stay as they are; any other scheme fails with workflow
// error 21 (a file:// URL must not become ftp://file://...).
std::string ensureFtpScheme(const std::string& text);

// `url` without the user and password of its authority.
std::string withoutCredentials(const std::string& url);

}  // namespace nuvex::orvo::ftp::client
