// CryptoService: "signCms" of the local API signs a byte block or a local
// file as CMS for the caller. A person whose key the platform's PKI keeps
// signs through the platform; any other person signs here with the key the
// personal settings opened, after the certificate's time, key usage and the
// platform's verification have been checked.
//
// "local_file_path" is read exactly when the machine user who signed the
// session in may open it (see openUserFile: the path walked with that
// user's rights, symlinks included; only a regular file) and never below
// the service's work folder or the provider's root; every refusal is one
// "client_core" 27 with one text, so that nobody learns what exists. A
// detached signature hashes the file as it is read, up to
// `detachedFileLimit` bytes (4 GiB unless TASKHUB_MAX_DETACHED_FILE_SIZE
// says otherwise; a GiB takes a thread about 18 s); one that must hold the
// file (attached, or made by the platform, which takes the content) is
// refused with "client_core" 27 past `attachedFileLimit` bytes (64 MiB
// unless TASKHUB_MAX_ATTACHED_FILE_SIZE says otherwise), so that no call
// holds more of a file than that. Signing and the platform calls it makes
// block, so every call runs on the service's own pool and never on the I/O
// workers that drive the transfers it waits for.
//
// The pool is shared fairly between machine users (the owners of the
// sessions that call): each has a queue, the queues are served in turn,
// and no user runs on more than kThreads - 1 threads at once, so that a
// call of another user finds a thread however long the first one's are.
// A call whose caller has closed its connection is not started, and a file
// being hashed for one stops at the next block.
#pragma once

#include "orvo/client/core/interface/idl/crypto_service.pb.h"

#include <cstdint>
#include <memory>

namespace nuvex::orvo {
class ThreadPool;
}

namespace nuvex::orvo::client::core {

class ServiceContext;

class CryptoService final : public proto::CryptoService {
public:
    static constexpr unsigned kThreads = 4;

    // The threads of the pool one machine user may hold at once.
    static constexpr unsigned kThreadsPerUser = kThreads - 1;

    static constexpr std::uint64_t kDefaultAttachedFileLimit = 64 * 1024 * 1024;
    static constexpr std::uint64_t kDefaultDetachedFileLimit = std::uint64_t{4} << 30;

    explicit CryptoService(std::shared_ptr<ServiceContext> context,
                           std::uint64_t attachedFileLimit = kDefaultAttachedFileLimit,
                           std::uint64_t detachedFileLimit = kDefaultDetachedFileLimit);
    // TASKHUB_MAX_ATTACHED_FILE_SIZE and TASKHUB_MAX_DETACHED_FILE_SIZE:
    // bytes, or a number with k, m or g (as in "64m"); unset or empty: the
    // default. Throw std::invalid_argument for anything else.
    static std::uint64_t attachedFileLimitFromEnvironment();
    static std::uint64_t detachedFileLimitFromEnvironment();
    ~CryptoService() override;

    void signCms(google::protobuf::RpcController* controller, const proto::SignCmsRequest* request,
                 proto::SignCmsResponse* response, google::protobuf::Closure* done) override;

private:
    void sign(google::protobuf::RpcController* controller, const proto::SignCmsRequest& request,
              proto::SignCmsResponse& response);

    class FairQueue;

    std::shared_ptr<ServiceContext> context_;
    const std::uint64_t attachedFileLimit_;
    const std::uint64_t detachedFileLimit_;
    // Destroyed after the pool, whose threads run its calls.
    std::unique_ptr<FairQueue> queue_;
    std::unique_ptr<ThreadPool> pool_;
};

}  // namespace nuvex::orvo::client::core
