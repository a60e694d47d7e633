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
// detached signature hashes the file as it is read; one that must hold the
// file (attached, or made by the platform, which takes the content) is
// refused with "client_core" 27 past `attachedFileLimit` bytes (64 MiB
// unless TASKHUB_MAX_ATTACHED_FILE_SIZE says otherwise), so that no call
// holds more of a file than that. Signing and the platform calls it makes
// block, so every call runs on the service's own pool and never on the I/O
// workers that drive the transfers it waits for.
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

    static constexpr std::uint64_t kDefaultAttachedFileLimit = 64 * 1024 * 1024;

    explicit CryptoService(std::shared_ptr<ServiceContext> context,
                           std::uint64_t attachedFileLimit = kDefaultAttachedFileLimit);
    // TASKHUB_MAX_ATTACHED_FILE_SIZE: bytes, or a number with k, m or g
    // (as in "64m"); unset or empty: the default. Throws
    // std::invalid_argument for anything else.
    static std::uint64_t attachedFileLimitFromEnvironment();
    ~CryptoService() override;

    void signCms(google::protobuf::RpcController* controller, const proto::SignCmsRequest* request,
                 proto::SignCmsResponse* response, google::protobuf::Closure* done) override;

private:
    void sign(google::protobuf::RpcController* controller, const proto::SignCmsRequest& request,
              proto::SignCmsResponse& response);

    std::shared_ptr<ServiceContext> context_;
    const std::uint64_t attachedFileLimit_;
    std::unique_ptr<ThreadPool> pool_;
};

}  // namespace nuvex::orvo::client::core
