#include "core/settings_service.h"

#include "core/netcall_settings.h"
#include "core/proto_rpc_controller.h"
#include "core/service_context.h"
#include "dataprotect/data_protect.h"
#include "pbconvert/json.h"
#include "utils/exception.h"
#include "utils/file.h"
#include "utils/log.h"

#include <boost/exception/diagnostic_information.hpp>

#include <fstream>

namespace nuvex::orvo::client::core {

namespace {

constexpr char kGlobalSettingsFile[] = "global_settings.json";
constexpr char kMachineKeyFile[] = "machine.key";

std::filesystem::path globalSettingsPath(const ServiceContext& context) {
    return context.workFolder() / kGlobalSettingsFile;
}

platform::dataprotect::DataProtector protector(const ServiceContext& context) {
    return platform::dataprotect::DataProtector(context.workFolder() / kMachineKeyFile);
}

// The stored settings, with the proxy password opened; none without a file.
std::optional<proto::GlobalSettings> readGlobalSettings(const ServiceContext& context) {
    const auto path = globalSettingsPath(context);
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (ec) ORVO_THROW(Exception(ec, "exists") << SpecificErrorMessage(path.string()));
    if (!exists) return std::nullopt;
    proto::GlobalSettings settings;
    JsonParseOptions options;
    options.ignore_unknown_fields = true;
    jsonToProtobuf3(readFile(path), settings, options);
    if (settings.server_http_settings().proxy().has_password()) {
        auto* proxy = settings.mutable_server_http_settings()->mutable_proxy();
        proxy->set_password(protector(context).unprotect(proxy->password()));
    }
    return settings;
}

// Replaces the file through a temporary one, so that a reader or a crash
// never meets half a message.
void writeGlobalSettings(const ServiceContext& context, proto::GlobalSettings settings) {
    std::error_code ec;
    std::filesystem::create_directories(context.workFolder(), ec);
    if (ec)
        ORVO_THROW(Exception(ec, "create_directories")
                   << SpecificErrorMessage(context.workFolder().string()));
    if (settings.server_http_settings().proxy().has_password()) {
        auto* proxy = settings.mutable_server_http_settings()->mutable_proxy();
        proxy->set_password(protector(context).protect(proxy->password()));
    }
    const auto path = globalSettingsPath(context);
    const auto temp = std::filesystem::path(path.string() + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << protobuf3ToJson(settings);
        out.flush();
        if (!out)
            ORVO_THROW(Exception(std::make_error_code(std::errc::io_error), "write")
                       << SpecificErrorMessage(temp.string()));
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) ORVO_THROW(Exception(ec, "rename") << SpecificErrorMessage(path.string()));
}

void fail(ProtoRpcController* rpc) {
    try {
        throw;
    } catch (const std::exception& e) {
        ORVO_LOG(error) << boost::diagnostic_information(e);
        rpc->setFailed(std::current_exception());
    }
}

}  // namespace

NetcallSettings::NetcallSettings(const proto::NetcallSettings& settings) {
    if (settings.has_connect_timeout_sec()) connectTimeout_ = settings.connect_timeout_sec();
    if (settings.has_timeout_sec()) timeout_ = settings.timeout_sec();
    if (settings.has_keep_alive()) keepAlive_ = settings.keep_alive();
    if (settings.has_user_agent()) userAgent_ = settings.user_agent();
    useProxy_ = settings.use_proxy();
    if (settings.has_proxy()) {
        const auto& proxy = settings.proxy();
        proxy_.address_ = proxy.address();
        proxy_.port_ = proxy.port();
        if (proxy.has_username()) proxy_.username_ = proxy.username();
        if (proxy.has_password()) proxy_.password_ = proxy.password();
    }
}

SettingsService::SettingsService(std::shared_ptr<ServiceContext> context) : context_(std::move(context)) {}

void SettingsService::applyGlobalSettings(const proto::GlobalSettings& settings) {
    auto netcall = std::make_shared<NetcallSettings>(settings.server_http_settings());
    context_->requestFactory().setBaseUrl(settings.server_url());
    context_->requestFactory().setSettings(netcall);
    context_->setNetcallConfig({settings.server_url(), netcall});
}

void SettingsService::loadGlobalSettings() {
    std::lock_guard lock(fileMutex_);
    if (auto settings = readGlobalSettings(*context_)) {
        ORVO_LOG_PLAIN(info) << "server URL: " << settings->server_url();
        applyGlobalSettings(*settings);
    }
}

void SettingsService::getGlobalSettings(google::protobuf::RpcController* controller, const proto::Void*,
                                        proto::GetGlobalSettingsResponse* response,
                                        google::protobuf::Closure* done) {
    auto* rpc = static_cast<ProtoRpcController*>(controller);
    try {
        auto* settings = response->mutable_settings();
        std::optional<proto::GlobalSettings> stored;
        {
            std::lock_guard lock(fileMutex_);
            stored = readGlobalSettings(*context_);
        }
        if (stored) {
            // Write-only: whoever may call this without a token never reads it.
            if (stored->server_http_settings().has_proxy())
                stored->mutable_server_http_settings()->mutable_proxy()->clear_password();
            *settings = std::move(*stored);
        }
    } catch (...) {
        fail(rpc);
    }
    done->Run();
}

void SettingsService::setGlobalSettings(google::protobuf::RpcController* controller,
                                        const proto::SetGlobalSettingsRequest* request, proto::Void*,
                                        google::protobuf::Closure* done) {
    auto* rpc = static_cast<ProtoRpcController*>(controller);
    try {
        proto::GlobalSettings settings = request->settings();
        std::lock_guard lock(fileMutex_);
        std::optional<proto::GlobalSettings> stored;
        try {
            stored = readGlobalSettings(*context_);
        } catch (const std::exception& e) {
            // A file that no longer opens is replaced; its password is lost.
            ORVO_LOG(warning) << "stored global settings unreadable: " << e.what();
        }
        const auto& storedProxy =
            stored ? stored->server_http_settings().proxy() : proto::NetcallSettings::Proxy();
        if (settings.server_http_settings().has_proxy() &&
            !settings.server_http_settings().proxy().has_password() && storedProxy.has_password()) {
            settings.mutable_server_http_settings()->mutable_proxy()->set_password(storedProxy.password());
        }
        const std::string before = stored ? stored->server_url() : std::string();
        writeGlobalSettings(*context_, settings);
        if (before != settings.server_url())
            ORVO_LOG_PLAIN(warning) << "server URL changed from \"" << before << "\" to \""
                                    << settings.server_url() << "\"";
        applyGlobalSettings(settings);
    } catch (...) {
        fail(rpc);
    }
    done->Run();
}

}  // namespace nuvex::orvo::client::core
