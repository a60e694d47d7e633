#include "core/crypto_service.h"

#include "core/app_session.h"
#include "core/call_log.h"
#include "core/proto_rpc_controller.h"
#include "core/rpc_error_thrower.h"
#include "core/service_context.h"
#include "core/user_session.h"
#include "crypto/cert_validator.h"
#include "crypto/certificate.h"
#include "crypto/cms_sign.h"
#include "crypto/data_source.h"
#include "crypto/private_key.h"
#include "localuser/user_file.h"
#include "orvo/services/crypto/interface/idl/crypto.pb.h"
#include "pbrpc/stub.h"
#include "softcsp/root.h"
#include "utils/base64.h"
#include "utils/errors/client_core.h"
#include "utils/exception.h"
#include "utils/log.h"
#include "utils/thread_pool.h"

#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <functional>
#include <istream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <string_view>
#include <unistd.h>

namespace nuvex::orvo::client::core {

namespace {

namespace remote = service::crypto::proto;

// The one answer to every refused "local_file_path": whether a path is
// missing, another person's or no regular file is nobody's business.
constexpr char kFileRefused[] = "local_file_path names no regular file that the caller may read";

// A detached signature hashes the file in blocks of this size: what it
// holds of the file at once, and how often it asks whether its caller is
// still there.
constexpr std::size_t kSignChunk = 256 * 1024;

// Reads a descriptor in blocks and ends after `limit` bytes, noting whether
// the file held more: a file that grows while it is read cannot take more
// memory than its limit allows. Every kSignChunk bytes it asks `gone`
// (when set) whether the caller has left, and throws if so.
class BoundedFileBuffer final : public std::streambuf {
public:
    BoundedFileBuffer(int fd, std::uint64_t limit, std::function<bool()> gone)
        : fd_(fd), limit_(limit), gone_(std::move(gone)) {}
    ~BoundedFileBuffer() override { ::close(fd_); }
    BoundedFileBuffer(const BoundedFileBuffer&) = delete;
    BoundedFileBuffer& operator=(const BoundedFileBuffer&) = delete;

    bool overLimit() const { return overLimit_; }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        std::size_t want = sizeof block_;
        if (taken_ >= limit_) {
            char probe;
            if (readSome(&probe, 1) > 0) overLimit_ = true;
            return traits_type::eof();
        }
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, limit_ - taken_));
        if (gone_ && taken_ % kSignChunk == 0 && taken_ != 0 && gone_())
            ORVO_THROW(std::runtime_error("the caller closed its connection after " + std::to_string(taken_) +
                                          " bytes of local_file_path were hashed; the signature stopped"));
        const ssize_t got = readSome(block_, want);
        if (got <= 0) return traits_type::eof();
        taken_ += static_cast<std::uint64_t>(got);
        setg(block_, block_, block_ + got);
        return traits_type::to_int_type(*gptr());
    }

private:
    ssize_t readSome(char* into, std::size_t size) {
        for (;;) {
            const ssize_t got = ::read(fd_, into, size);
            if (got >= 0) return got;
            if (errno == EINTR) continue;
            ORVO_THROW(Exception(std::error_code(errno, std::system_category()), "read"));
        }
    }

    const int fd_;
    const std::uint64_t limit_;
    const std::function<bool()> gone_;
    std::uint64_t taken_ = 0;
    bool overLimit_ = false;
    char block_[65536];
};

// A file of "local_file_path", opened with the rights of the session's
// machine user (see openUserFile), never one of the service's own folders
// or the provider's key containers.
class RegularFile {
public:
    RegularFile(const ServiceContext& context, const AppSession& session, const std::string& path) {
        const auto& user = session.machineUser();
        platform::localuser::OpenedFile opened;
        if (user)
            opened =
                platform::localuser::openUserFile(path, *user, {context.workFolder(), softcsp::rootFolder()});
        else
            opened.refusal = "the session has no machine user";
        if (opened.fd < 0) {
            ORVO_LOG_CALL(session.id(), warning)
                << "signCms: \"" << shown(path) << "\" refused: " << opened.refusal;
            ORVO_THROW(Exception(Error::BadRequest) << SpecificErrorMessage(kFileRefused));
        }
        fd_ = opened.fd;
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            const int error = errno;
            ::close(fd_);
            ORVO_THROW(Exception(std::error_code(error, std::system_category()), "fstat"));
        }
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~RegularFile() {
        // Once read, the buffer owns the descriptor.
        if (!buffer_) ::close(fd_);
    }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Its size when it was opened.
    std::uint64_t size() const { return size_; }

    // The content, read as it is needed, ending after `limit` bytes; it
    // throws once `gone` says the caller has left.
    std::istream& stream(std::uint64_t limit, std::function<bool()> gone = {}) {
        buffer_ = std::make_unique<BoundedFileBuffer>(fd_, limit, std::move(gone));
        stream_ = std::make_unique<std::istream>(buffer_.get());
        stream_->exceptions(std::ios::badbit);
        return *stream_;
    }
    // Whether the file held more than the limit of `stream`.
    bool overLimit() const { return buffer_ && buffer_->overLimit(); }

    std::string readAll(std::uint64_t limit) {
        std::istream& in = stream(limit);
        std::string content;
        content.reserve(static_cast<std::size_t>(std::min(size_, limit)));
        char chunk[65536];
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
            content.append(chunk, static_cast<std::size_t>(in.gcount()));
        return content;
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::unique_ptr<BoundedFileBuffer> buffer_;
    std::unique_ptr<std::istream> stream_;
};

// A file past the limit of its kind of signature is refused, before and
// while it is read: one that a signature must hold whole (attached, or sent
// to the platform), or one that a detached signature would hash for longer
// than a call may take a thread.
enum class FileUse { Attached, ThroughPlatform, Detached };
[[noreturn]] void refuseLargeFile(std::uint64_t limit, FileUse use) {
    const char* what = use == FileUse::Attached          ? "an attached signature may hold"
                       : use == FileUse::ThroughPlatform ? "a signature through the platform may take"
                                                         : "a detached signature may hash";
    ORVO_THROW(Exception(Error::BadRequest) << TagErrorDetails(
                   "local_file_path is larger than the " + std::to_string(limit) + " bytes " + what +
                   (use == FileUse::Detached ? " (TASKHUB_MAX_DETACHED_FILE_SIZE)"
                                             : " (TASKHUB_MAX_ATTACHED_FILE_SIZE)") +
                   (use == FileUse::Attached ? "; sign it detached" : "")));
}

// 0 when the platform says the certificate is valid.
std::uint32_t verifyCertificateRemotely(const crypto::CertPtr& certificate,
                                        http::client::IRequestFactory& factory) {
    auto stub = pbrpc::makeStub<remote::Crypto_Stub>(&factory, nullptr, {});
    remote::VerifyCertificateRequest request;
    request.set_cert_base64(toBase64(certificate->der()));
    remote::VerifyCertificateResponse response;
    stub.verifyCertificate(nullptr, &request, &response, nullptr);
    return response.valid() ? 0 : 1;
}

void ensureIsValid(const proto::SignCmsRequest& request) {
    if (request.data().empty() && request.local_file_path().empty())
        ORVO_THROW(Exception(Error::BadRequest)
                   << SpecificErrorMessage("data or local_file_path must be set"));
}

// The size a setting names: bytes, or k, m, g as nginx writes them.
std::uint64_t fileLimitFromEnvironment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    const std::string_view value(text);
    std::uint64_t number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    const std::string_view unit(end, static_cast<std::size_t>(value.data() + value.size() - end));
    std::uint64_t scale = 0;
    if (unit.empty())
        scale = 1;
    else if (unit == "k" || unit == "K")
        scale = 1024;
    else if (unit == "m" || unit == "M")
        scale = 1024 * 1024;
    else if (unit == "g" || unit == "G")
        scale = 1024 * 1024 * 1024;
    if (ec != std::errc() || end == value.data() || scale == 0 ||
        number > std::numeric_limits<std::uint64_t>::max() / scale)
        throw std::invalid_argument(std::string("bad ") + name + ": " + text);
    return number * scale;
}

}  // namespace

// The calls waiting for the pool, one queue for each machine user (the
// sessions without one share a queue). A thread that comes free takes the
// next call of the next user in turn who runs on fewer than
// kThreadsPerUser threads.
class CryptoService::FairQueue {
public:
    using Key = std::int64_t;

    explicit FairQueue(ThreadPool& pool) : pool_(pool) {}

    void push(Key user, std::function<void()> call) {
        std::lock_guard lock(mutex_);
        waiting_[user].push_back(std::move(call));
        startCalls();
    }

private:
    // REQUIRES: mutex_ held.
    void startCalls() {
        while (running_ < kThreads && !waiting_.empty()) {
            // The first user after the one served last, round the queues.
            auto next = waiting_.upper_bound(lastServed_);
            std::map<Key, std::deque<std::function<void()>>>::iterator chosen = waiting_.end();
            for (std::size_t tried = 0; tried < waiting_.size(); ++tried, ++next) {
                if (next == waiting_.end()) next = waiting_.begin();
                if (perUser_[next->first] < kThreadsPerUser) {
                    chosen = next;
                    break;
                }
            }
            if (chosen == waiting_.end()) return;
            const Key user = chosen->first;
            std::function<void()> call = std::move(chosen->second.front());
            chosen->second.pop_front();
            if (chosen->second.empty()) waiting_.erase(chosen);
            lastServed_ = user;
            ++running_;
            ++perUser_[user];
            boost::asio::post(pool_.ioContext(), [this, user, call = std::move(call)] {
                call();
                finished(user);
            });
        }
    }

    void finished(Key user) {
        std::lock_guard lock(mutex_);
        --running_;
        if (--perUser_[user] == 0) perUser_.erase(user);
        startCalls();
    }

    ThreadPool& pool_;
    std::mutex mutex_;
    std::map<Key, std::deque<std::function<void()>>> waiting_;
    std::map<Key, unsigned> perUser_;
    unsigned running_ = 0;
    Key lastServed_ = std::numeric_limits<Key>::min();
};

CryptoService::CryptoService(std::shared_ptr<ServiceContext> context, std::uint64_t attachedFileLimit,
                             std::uint64_t detachedFileLimit)
    : context_(std::move(context)),
      attachedFileLimit_(attachedFileLimit),
      detachedFileLimit_(detachedFileLimit),
      pool_(std::make_unique<ThreadPool>(kThreads, "crypto")) {
    queue_ = std::make_unique<FairQueue>(*pool_);
}

std::uint64_t CryptoService::attachedFileLimitFromEnvironment() {
    return fileLimitFromEnvironment("TASKHUB_MAX_ATTACHED_FILE_SIZE", kDefaultAttachedFileLimit);
}

std::uint64_t CryptoService::detachedFileLimitFromEnvironment() {
    return fileLimitFromEnvironment("TASKHUB_MAX_DETACHED_FILE_SIZE", kDefaultDetachedFileLimit);
}

CryptoService::~CryptoService() = default;

void CryptoService::signCms(google::protobuf::RpcController* controller, const proto::SignCmsRequest* request,
                            proto::SignCmsResponse* response, google::protobuf::Closure* done) {
    auto* rpc = static_cast<ProtoRpcController*>(controller);
    // Queued by the machine user of the calling session; a session not
    // (or no longer) known fails on the pool as before.
    FairQueue::Key user = -1;
    if (const auto session = context_->peekAppSession(rpc->appSessionId); session && session->machineUser())
        user = static_cast<FairQueue::Key>(session->machineUser()->uid);
    // The call's messages live until `done` has run.
    queue_->push(user, [this, rpc, request, response, done] {
        if (rpc->IsCanceled()) {
            ORVO_LOG_CALL(*rpc, warning) << "signCms: the caller closed its connection before the call began";
            rpc->setFailed(std::make_exception_ptr(std::runtime_error("the caller has gone")));
        } else {
            sign(rpc, *request, *response);
        }
        // Completed on the I/O context: the call may hold the last reference
        // to this service, whose pool must not be destroyed by its own thread.
        boost::asio::post(context_->ioContext(), [done] { done->Run(); });
    });
}

void CryptoService::sign(google::protobuf::RpcController* controller, const proto::SignCmsRequest& request,
                         proto::SignCmsResponse& response) {
    auto* rpc = static_cast<ProtoRpcController*>(controller);
    try {
        ensureIsValid(request);
        auto session = context_->findAppSession(rpc->appSessionId);
        if (!session)
            ORVO_THROW(Exception(Error::Unauthorized)
                       << TagErrorDetails(ServiceContext::kSessionEndedDetails));
        const std::shared_ptr<UserSession>& user = session->userSession();
        if (user->pkiCertificateId()) {
            remote::SignCmsRequest remoteRequest;
            if (!request.data().empty()) {
                remoteRequest.set_data(request.data());
            } else {
                // The platform takes the content itself, signed attached or
                // not: it is held whole.
                RegularFile file(*context_, *session, request.local_file_path());
                if (file.size() > attachedFileLimit_)
                    refuseLargeFile(attachedFileLimit_, FileUse::ThroughPlatform);
                remoteRequest.set_data(file.readAll(attachedFileLimit_));
                if (file.overLimit()) refuseLargeFile(attachedFileLimit_, FileUse::ThroughPlatform);
            }
            remoteRequest.set_detached(!request.attached());
            remoteRequest.set_include_certificate(!request.detach_certificate());
            remoteRequest.set_cms_format(request.disable_cades() ? remote::SignCmsRequest::CMS
                                                                 : remote::SignCmsRequest::CADES_BES);
            remote::SignCmsResponse remoteResponse;
            try {
                auto stub =
                    pbrpc::makeStub<remote::Crypto_Stub>(&user->requestFactory(), nullptr, RpcErrorThrower{});
                stub.signCms(nullptr, &remoteRequest, &remoteResponse, nullptr);
            } catch (...) {
                response.set_signature(remoteResponse.signature());
                throw;
            }
            response.set_signature(remoteResponse.signature());
            return;
        }
        auto key = user->privateKey();
        if (!key)
            ORVO_THROW(Exception(Error::NoPrivateKey) << SpecificErrorMessage(
                           "no key is open for the person: setPersonalSettings opens the chosen "
                           "container with its PIN"));
        // Opened first: a path that is refused costs no call to the platform.
        std::optional<RegularFile> file;
        if (request.data().empty()) {
            file.emplace(*context_, *session, request.local_file_path());
            if (request.attached() && file->size() > attachedFileLimit_)
                refuseLargeFile(attachedFileLimit_, FileUse::Attached);
            if (!request.attached() && file->size() > detachedFileLimit_)
                refuseLargeFile(detachedFileLimit_, FileUse::Detached);
        }
        crypto::CertValidator::Settings settings;
        settings.statusErrors = &crypto::coreCertificateStatusErrors();
        settings.keyPeriodMode = true;
        settings.flags = crypto::CertValidator::kCheckTime | crypto::CertValidator::kCheckKeyUsage |
                         crypto::CertValidator::kCheckChain;
        http::client::IRequestFactory& factory = user->requestFactory();
        settings.chainCheck = [&factory](const crypto::CertPtr& certificate, std::optional<crypto::Time>) {
            return verifyCertificateRemotely(certificate, factory);
        };
        crypto::CertValidator(settings).check(key->certificate());
        crypto::cms::SignOptions options;
        options.detached = !request.attached();
        options.includeCertificate = !request.detach_certificate();
        options.cades = !request.disable_cades();
        std::string* signature = response.mutable_signature();
        if (!request.data().empty()) {
            const crypto::DataSource source(request.data().data(), request.data().size());
            crypto::cms::sign(std::move(key), source, std::ref(*signature), options);
        } else {
            // Detached, only the hash holds the content: the file streams.
            // Attached, the message holds it. Either way a file grown past
            // its limit since it was opened is refused, and the reading
            // stops when the caller has gone.
            const std::uint64_t limit = request.attached() ? attachedFileLimit_ : detachedFileLimit_;
            const crypto::DataSource source(file->stream(limit, [rpc] { return rpc->IsCanceled(); }));
            options.chunkSize = kSignChunk;
            // The message grows block by block: reserved at once, it is not
            // copied at each doubling.
            if (request.attached()) signature->reserve(static_cast<std::size_t>(file->size()) + kSignChunk);
            crypto::cms::sign(std::move(key), source, std::ref(*signature), options);
            if (file->overLimit()) {
                std::string().swap(*signature);
                refuseLargeFile(limit, request.attached() ? FileUse::Attached : FileUse::Detached);
            }
        }
    } catch (const std::exception& e) {
        ORVO_LOG_CALL(*rpc, error) << failureText(e);
        rpc->setFailed(std::current_exception());
    }
}

}  // namespace nuvex::orvo::client::core
