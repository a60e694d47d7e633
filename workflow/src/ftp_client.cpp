/*
 * Runs one FTP transfer or command through libcurl on a Boost.Asio I/O context. prepare() checks
 * the fields, picks the URL and sets up the handle, so it must come before start(), which runs the
 * transfer and leaves its outcome in error and data before calling the completion. interrupt() may
 * come before or after start(), with interrupted_ covering the early case. The request must be
 * owned by a shared_ptr, because start() keeps it alive through shared_from_this().
 */
#include "workflow/ftp_client.h"

#include "transferloop/easy.h"
#include "transferloop/error.h"
#include "transferloop/multi.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace nuvex::orvo::ftp::client {

namespace {

// A line break ends an FTP command early and starts one of the data's own
// ("DELE x\r\nRMD /"); a NUL cuts the text where libcurl reads it.
void refuseControlBytes(const std::string& text, const char* argument) {
    // The length 3 is given because a view built from the bare literal would end at the NUL and
    // not search for it.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        ORVO_THROW(Exception(workflow::Error::InvalidArgumentValue)
                   << workflow::TagErrorArgumentName(argument)
                   << SpecificErrorMessage(std::string(argument) + " holds CR, LF or NUL"));
    }
}

bool isSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The scheme of `text` in lower case, or empty when it names none.
std::string schemeOf(std::string_view text) {
    const std::size_t end = text.find("://");
    if (end == std::string_view::npos || end == 0) return {};
    const std::string_view scheme = text.substr(0, end);
    if (!std::isalpha(static_cast<unsigned char>(scheme.front())) ||
        !std::all_of(scheme.begin(), scheme.end(), isSchemeChar))
        return {};
    std::string lower(scheme);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

std::string ensureFtpScheme(const std::string& text) {
    const std::string scheme = schemeOf(text);
    if (scheme.empty()) return "ftp://" + text;
    if (scheme == "ftp" || scheme == "ftps") return text;
    ORVO_THROW(Exception(workflow::Error::InvalidArgumentValue)
               << SpecificErrorMessage("scheme " + scheme + " is not ftp or ftps"));
}

std::string withoutCredentials(const std::string& url) {
    const std::size_t separator = url.find("://");
    const std::size_t start = separator == std::string::npos || schemeOf(url).empty() ? 0 : separator + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) return url;
    return url.substr(0, start) + url.substr(at + 1);
}

FtpRequest::FtpRequest(boost::asio::io_context& io)
    : multi_(curl::Multi::create(io)), easy_(std::make_unique<curl::Easy>(multi_, nullptr, true)) {}

FtpRequest::~FtpRequest() {
    // The handle goes before the multi handle it is bound to.
    easy_.reset();
    std::fill(password.begin(), password.end(), '\0');
}

std::string FtpRequest::loggedUrl() const {
    // Empty until prepare() has chosen a URL.
    return withoutCredentials(chosenUrl_);
}

void FtpRequest::prepare() {
    refuseControlBytes(fullUrl, "full_url");
    refuseControlBytes(url, "url");
    refuseControlBytes(host, "host");
    refuseControlBytes(path, "path");
    refuseControlBytes(username, "username");
    refuseControlBytes(password, "password");
    if (timeout < 0) {
        ORVO_THROW(Exception(workflow::Error::InvalidArgumentValue)
                   << workflow::TagErrorArgumentName("timeout_sec")
                   << SpecificErrorMessage("a negative time-out: " + std::to_string(timeout)));
    }

    // Whatever the URL says, libcurl speaks nothing else.
    easy_->setProtocols("ftp,ftps");
    // 0 is libcurl's "no limit"; the service's bound holds whatever the
    // definition asks.
    std::int64_t seconds = timeout;
    // With a bound of 60, a time-out of 0 or 300 becomes 60 and 10 stays 10. A bound of 0 leaves
    // the request's own value, including 0 for no limit.
    if (settings.totalTimeout.count() > 0 && (seconds == 0 || seconds > settings.totalTimeout.count()))
        seconds = settings.totalTimeout.count();
    easy_->setTimeout(std::chrono::seconds(seconds));
    if (!username.empty()) easy_->setUsername(username);
    if (!password.empty()) easy_->setPassword(password);

    // The first field that is filled wins, in the order fullUrl, url, host, and it is rewritten
    // with its scheme.
    if (!fullUrl.empty()) {
        chosenUrl_ = fullUrl = ensureFtpScheme(fullUrl);
    } else if (!url.empty()) {
        chosenUrl_ = url = ensureFtpScheme(url);
    } else if (!host.empty()) {
        host = ensureFtpScheme(host);
        if (host.back() != '/') host += '/';
        chosenUrl_ = host;
    }
    // No URL at all: libcurl refuses the transfer as malformed.
    if (!chosenUrl_.empty()) easy_->setUrl(chosenUrl_);

    // With All, libcurl fails the transfer if the server does not offer TLS, rather than going on
    // in plain text.
    if (settings.requireTls) easy_->setUseSsl(curl::UseSsl::All);
    if (!settings.caFile.empty()) easy_->setCaInfo(settings.caFile);

    switch (kind) {
        case FtpKind::Upload:
            easy_->setUpload(true);
            easy_->setInFileSize(static_cast<std::int64_t>(data.size()));
            // The callbacks capture a bare this: the handle belongs to this object, and a
            // shared_ptr kept inside it would form a cycle.
            easy_->setReadCallback([this](char* buffer, std::size_t size) {
                // With 100 bytes of data and a buffer of 64, the calls return 64, 36 and then 0,
                // which libcurl reads as the end of the upload.
                const std::size_t n = std::min(size, data.size() - uploaded_);
                // An empty upload's data() may be null, which memcpy may not get.
                if (n > 0) std::memcpy(buffer, data.data() + uploaded_, n);
                uploaded_ += n;
                return n;
            });
            break;
        case FtpKind::Download:
            easy_->setWriteCallback([this](const char* bytes, std::size_t size) -> std::size_t {
                // Comparing with the room left avoids an overflow in data.size() + size. With a
                // limit of 100 and 90 bytes held, a block of 10 fits and one of 11 is refused; min
                // keeps the room at zero if data is already over the limit.
                if (size > settings.maxDownloadSize - std::min(settings.maxDownloadSize, data.size())) {
                    tooLarge_ = true;
                    return 0;  // libcurl ends the transfer
                }
                data.insert(data.end(), bytes, bytes + size);
                return size;
            });
            break;
        case FtpKind::DeleteFile:
            // The path is put into the command line unchanged, so this relies on the control byte
            // check at the top of prepare().
            easy_->setPostQuote(curl::StringList{"DELE " + path});
            break;
        case FtpKind::RemoveDirectory:
            easy_->setPostQuote(curl::StringList{"RMD " + path});
            break;
        case FtpKind::MakeDirectory:
            easy_->setPostQuote(curl::StringList{"MKD " + path});
            break;
        case FtpKind::None:
            break;
    }
}

void FtpRequest::start(Completion completion) {
    // Shared, because finish is moved into perform and the catch branch below still needs the
    // completion.
    auto done = std::make_shared<Completion>(std::move(completion));
    auto finish = [self = shared_from_this(), done](const std::error_code& ec) {
        if (ec) {
            // Returning 0 from the write callback surfaces as a general write error; tooLarge_
            // lets the caller see the real cause instead.
            const std::error_code code =
                self->tooLarge_ ? std::error_code(CURLE_FILESIZE_EXCEEDED, curl::errorCategory()) : ec;
            curl::Exception failure(code);
            failure << SpecificErrorMessage(self->loggedUrl());
            self->error = std::make_exception_ptr(failure);
            // No partial content reaches the workflow.
            self->data.clear();
        }
        (*done)();
    };
    try {
        easy_->perform(std::move(finish));
    } catch (...) {
        // The Multi refused the handle and dropped the completion.
        error = std::current_exception();
        (*done)();
        // The failure is already reported through error and the completion, so start() does not
        // throw it as well.
        return;
    }
    // A stop that came before perform found nothing to cancel.
    if (interrupted_.load()) easy_->cancel();
}

void FtpRequest::interrupt() {
    // The flag is set before the cancel, so that a start() running at the same time either sees it
    // after perform or has its transfer cancelled here.
    interrupted_.store(true);
    easy_->cancel();
}

}  // namespace nuvex::orvo::ftp::client
