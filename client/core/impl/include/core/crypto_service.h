// CryptoService: "signCms" of the local API signs a byte block or a local
// file as CMS for the caller. A person whose key the platform's PKI keeps
// signs through the platform; any other person signs here with the key the
// personal settings opened, after the certificate's time, key usage and the
// platform's verification have been checked.
//
// "local_file_path" is read exactly when the machine user who signed the
// session in may read it (every folder on the path and the file itself; no
// last symlink; only a regular file) and never below the service's work
// folder or the provider's root; every refusal is one "client_core" 27 with
// one text, so that nobody learns what exists. Signing and the platform calls it makes block, so every call
// runs on the service's own pool and never on the I/O workers that drive the transfers it waits for.
#pragma once

#include "orvo/client/core/interface/idl/crypto_service.pb.h"

#include <memory>

namespace nuvex::orvo {
class ThreadPool;
}

namespace nuvex::orvo::client::core {

class ServiceContext;

class CryptoService final : public proto::CryptoService {
public:
    static constexpr unsigned kThreads = 4;

    explicit CryptoService(std::shared_ptr<ServiceContext> context);
    ~CryptoService() override;

    void signCms(google::protobuf::RpcController* controller, const proto::SignCmsRequest* request,
                 proto::SignCmsResponse* response, google::protobuf::Closure* done) override;

private:
    void sign(google::protobuf::RpcController* controller, const proto::SignCmsRequest& request,
              proto::SignCmsResponse& response);

    std::shared_ptr<ServiceContext> context_;
    std::unique_ptr<ThreadPool> pool_;
};

}  // namespace nuvex::orvo::client::core
