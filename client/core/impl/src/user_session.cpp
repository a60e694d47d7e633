#include "core/user_session.h"

#include "core/rpc_error_thrower.h"
#include "core/service_context.h"
#include "crypto/private_key.h"
#include "orvo/client/core/impl/idl/internal.pb.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "pbconvert/json.h"
#include "pbrpc/stub.h"
#include "utils/base64.h"
#include "utils/exception.h"
#include "utils/file.h"
#include "utils/log.h"

#include <fstream>
#include <sstream>

namespace nuvex::orvo::client::core {

UserSession::UserSession(boost::asio::io_context& io, const boost::uuids::uuid& personId,
                         const std::filesystem::path& storageFolder)
    : io_(io),
      personId_(personId),
      storageFolder_(storageFolder),
      personFolder_(storageFolder / uuidToString(personId)),
      requestFactory_(std::make_shared<http::client::CurlRequestFactory>(io)),
      eventBroadcast_(std::make_shared<EventBroadcast>()),
      fileContentStorage_(
          std::make_shared<FileContentStorage>(personFolder_ / "file_content", requestFactory_)) {
    loadSettings();
}

void UserSession::loadSettings() {
    try {
        const auto path = storageFolder_ / "settings.json";
        std::error_code ec;
        const bool exists = std::filesystem::exists(path, ec);
        if (ec) ORVO_THROW(Exception(ec, "exists") << SpecificErrorMessage(path.string()));
        if (exists) {
            proto::UserSessionSettings settings;
            jsonToProtobuf3(readFile(path), settings);
            if (settings.has_tracesql()) traceSql_ = settings.tracesql();
            if (settings.has_savepkpin()) savePkPin_ = settings.savepkpin();
        } else {
            // The first login of the machine finds no storage folder yet.
            std::filesystem::create_directories(storageFolder_, ec);
            if (ec)
                ORVO_THROW(Exception(ec, "create_directories")
                           << SpecificErrorMessage(storageFolder_.string()));
            proto::UserSessionSettings settings;
            settings.set_tracesql(traceSql_);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << protobuf3ToJson(settings);
            out.flush();
            if (!out)
                ORVO_THROW(Exception(std::make_error_code(std::errc::io_error), "write")
                           << SpecificErrorMessage(path.string()));
        }
        if (!savePkPin_) {
            std::filesystem::remove(personFolder_ / "personal_settings.json", ec);
            if (ec) ORVO_THROW(Exception(ec, "remove") << SpecificErrorMessage(personFolder_.string()));
        }
    } catch (const std::exception& e) {
        ORVO_LOG(error) << e.what();
    }
}

UserSession::~UserSession() {
    requestFactory_->interrupt(true);
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(destroyedMutex_);
        callbacks.swap(destroyed_);
    }
    for (const auto& callback : callbacks) callback();
}

UserSession::PlatformCertificate UserSession::fetchCertificate() {
    auto stub =
        pbrpc::makeStub<service::data::proto::Data_Stub>(requestFactory_.get(), nullptr, RpcErrorThrower{});
    service::data::proto::Void request;
    service::data::proto::GetCertificateResponse response;
    stub.getCertificate(nullptr, &request, &response, nullptr);
    PlatformCertificate result;
    if (response.has_certificate_base64()) result.der = fromBase64(response.certificate_base64());
    if (response.has_pki_certificate_id()) result.pkiCertificateId = response.pki_certificate_id();
    return result;
}

crypto::PrivateKeyPtr UserSession::privateKey() const {
    std::lock_guard lock(keyMutex_);
    return privateKey_ ? privateKey_->clone() : crypto::PrivateKeyPtr();
}

void UserSession::setPrivateKey(crypto::PrivateKeyPtr key) {
    std::lock_guard lock(keyMutex_);
    privateKey_ = std::move(key);
}

bool UserSession::hasPrivateKey() const {
    std::lock_guard lock(keyMutex_);
    return static_cast<bool>(privateKey_);
}

void UserSession::onDestroyed(std::function<void()> callback) {
    std::lock_guard lock(destroyedMutex_);
    destroyed_.push_back(std::move(callback));
}

void UserSession::stop(std::function<void()> done) {
    ORVO_LOG_PLAIN(trace) << "request revoke token...";
    try {
        auto request = requestFactory_->create();
        request->setPathQuery("/auth/revoke");
        auto body = std::make_shared<std::ostringstream>();
        request->setResponseBody(*body);
        // The completion keeps the request and its body alive until it has run.
        request->asyncPerform(
            http::client::IRequest::Post, [request, body, done](int status, const std::exception_ptr& error) {
                struct Done {
                    const std::function<void()>& done;
                    ~Done() {
                        if (done) done();
                    }
                } finally{done};
                if (error) {
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& e) {
                        ORVO_LOG(error) << e.what();
                    }
                    return;
                }
                ORVO_LOG_PLAIN(info) << "response revoke token code:" << status << " body:" << body->str();
            });
    } catch (const std::exception& e) {
        ORVO_LOG(error) << e.what();
        if (done) done();
    }
}

}  // namespace nuvex::orvo::client::core
