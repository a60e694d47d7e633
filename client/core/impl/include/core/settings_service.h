// SettingsService: the global settings of the core over the local API and
// at start-up: the platform's base URL and the HTTP settings of every
// request to it, kept in the work folder's "global_settings.json".
//
// "getGlobalSettings" and "setGlobalSettings" need no local token (the
// sign-in dialog calls them before any login), so the bridge refuses them
// to browsers (Origin, Sec-Fetch-Site), the proxy password is write-only (the
// reply never carries it; a request without it keeps the stored one) and is
// sealed in the file with the machine key ("machine.key" beside it, owner
// only), and every change of the server URL is logged. A plain password
// written by an earlier version is still read.
//
// The file is replaced through a temporary file and a rename, so that it
// always holds one whole message. Calls run on the I/O workers, any number
// at once; writes of the file are serialised.
#pragma once

#include "orvo/client/core/interface/idl/settings_service.pb.h"

#include <memory>
#include <mutex>

namespace nuvex::orvo::client::core {

class ServiceContext;

class SettingsService final : public proto::SettingsService {
public:
    explicit SettingsService(std::shared_ptr<ServiceContext> context);

    void getGlobalSettings(google::protobuf::RpcController* controller, const proto::Void* request,
                           proto::GetGlobalSettingsResponse* response,
                           google::protobuf::Closure* done) override;
    void setGlobalSettings(google::protobuf::RpcController* controller,
                           const proto::SetGlobalSettingsRequest* request, proto::Void* response,
                           google::protobuf::Closure* done) override;

    // At start-up: applies the stored settings; without a file nothing is
    // applied. Throws when the file cannot be read.
    void loadGlobalSettings();
    // Hands the URL and HTTP settings (plain password) to the context and
    // to the request factory of every open user session.
    void applyGlobalSettings(const proto::GlobalSettings& settings);

private:
    std::shared_ptr<ServiceContext> context_;
    std::mutex fileMutex_;
};

}  // namespace nuvex::orvo::client::core
