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
#include <ext/stdio_filebuf.h>

#include <istream>
#include <optional>

namespace nuvex::orvo::client::core {

namespace {

namespace remote = service::crypto::proto;

// The one answer to every refused "local_file_path": whether a path is
// missing, another person's or no regular file is nobody's business.
constexpr char kFileRefused[] = "local_file_path names no regular file that the caller may read";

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
        buffer_ =
            std::make_unique<__gnu_cxx::stdio_filebuf<char>>(opened.fd, std::ios::in | std::ios::binary);
        stream_ = std::make_unique<std::istream>(buffer_.get());
    }

    std::istream& stream() { return *stream_; }

    std::string readAll() {
        std::string content;
        char chunk[65536];
        while (stream_->read(chunk, sizeof chunk) || stream_->gcount() > 0)
            content.append(chunk, static_cast<std::size_t>(stream_->gcount()));
        if (stream_->bad()) ORVO_THROW(Exception(std::make_error_code(std::errc::io_error), "read"));
        return content;
    }

private:
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
    std::unique_ptr<std::istream> stream_;
};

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
                   << SpecificErrorMessage("data or local_file_path has been set"));
}

}  // namespace

CryptoService::CryptoService(std::shared_ptr<ServiceContext> context)
    : context_(std::move(context)), pool_(std::make_unique<ThreadPool>(kThreads, "crypto")) {}

CryptoService::~CryptoService() = default;

void CryptoService::signCms(google::protobuf::RpcController* controller, const proto::SignCmsRequest* request,
                            proto::SignCmsResponse* response, google::protobuf::Closure* done) {
    // The call's messages live until `done` has run.
    boost::asio::post(pool_->ioContext(), [this, controller, request, response, done] {
        sign(controller, *request, *response);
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
            if (!request.data().empty())
                remoteRequest.set_data(request.data());
            else
                remoteRequest.set_data(RegularFile(*context_, *session, request.local_file_path()).readAll());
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
        if (!key) ORVO_THROW(Exception(Error::NoPrivateKey));
        // Opened first: a path that is refused costs no call to the platform.
        std::optional<RegularFile> file;
        if (request.data().empty()) file.emplace(*context_, *session, request.local_file_path());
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
            const crypto::DataSource source(file->stream());
            crypto::cms::sign(std::move(key), source, std::ref(*signature), options);
        }
    } catch (const std::exception& e) {
        ORVO_LOG_CALL(*rpc, error) << failureText(e);
        rpc->setFailed(std::current_exception());
    }
}

}  // namespace nuvex::orvo::client::core
