/*
 * Reads, stores and applies the service-wide network settings and each person's key settings, and
 * slows down the guessing of key PINs. Secrets are sealed before they reach a file and opened
 * after reading, and the answers leave them out. A request that names a key container queues
 * behind others of the same caller and container, may wait on a timer, is counted as a failure,
 * and only then has its PIN tried; any outcome but a wrong PIN takes the count back. Separate
 * mutexes guard the global file, the personal files, the attempt counts and the queues.
 */
#include "core/settings_service.h"

#include "core/app_session.h"
#include "core/call_log.h"
#include "core/netcall_settings.h"
#include "core/proto_rpc_controller.h"
#include "core/secure_clear_fields.h"
#include "core/service_context.h"
#include "core/user_session.h"
#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "crypto/secure.h"
#include "dataprotect/data_protect.h"
#include "orvo/client/core/impl/idl/internal.pb.h"
#include "pbconvert/json.h"
#include "utils/errors/client_core.h"
#include "utils/exception.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/log_text.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <iomanip>
#include <sstream>
#include <unistd.h>

namespace nuvex::orvo::client::core {

namespace {

// The personal file lies in the person's folder; the other three lie in the work folder.
constexpr char kGlobalSettingsFile[] = "global_settings.json";
constexpr char kMachineKeyFile[] = "machine.key";
constexpr char kPersonalSettingsFile[] = "personal_settings.json";
constexpr char kAttemptsFile[] = "unauth_pk_access.bin";
// A series of wrong PINs ends after this long without a failure.
constexpr std::chrono::seconds kAttemptsWindow{60};
// With 9 counted failures the next attempt runs at once; with 10 it has to wait.
constexpr std::uint32_t kAttemptsBeforeDelay = 10;
// The error code of the provider for a wrong password, category "crypto".
constexpr int kCryptoInvalidPassword = 86;

// Whether `url` can be the platform's address: an http or https URL with a
// host, or a host with an optional port and path, which every part of the
// system reads as http (the transport, the push channel, the update):
// anything else fails every sign-in later with no word of why.
bool isServerUrl(std::string_view url) {
    // The cast matters where char is signed: a byte above 0x7f would be negative there and pass
    // for a control character.
    if (std::any_of(url.begin(), url.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
        return false;
    // For "host:8443/api" there is no scheme, so the whole text is taken, cut at the slash to
    // "host:8443", and split into host "host" and port ":8443".
    std::string_view authority = url;
    if (const std::size_t colon = url.find("://"); colon != std::string_view::npos) {
        std::string scheme(url.substr(0, colon));
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (scheme != "http" && scheme != "https") return false;
        authority = url.substr(colon + 3);
    }
    // The path and query are cut off first, so that an "@" or ":" inside them is not taken for
    // user information or a port.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // Brackets hold an address with colons of its own, which must not be read as the start of a
    // port. "[a:b]:80" gives host "[a:b]" and port ":80"; "[]" is refused.
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        port = host.substr(close + 1);
        if (!port.empty() && port.front() != ':') return false;
        host = host.substr(0, close + 1);
    } else if (const std::size_t at = host.rfind(':'); at != std::string_view::npos) {
        // The port keeps its colon, which tells "host:" from "host": the first has the port ":"
        // and is refused below, the second has none and passes.
        port = host.substr(at);
        host = host.substr(0, at);
    }
    if (host.empty()) return false;
    if (!port.empty()) {
        port.remove_prefix(1);
        // Length and digits are checked before the conversion, so std::stoul can neither throw nor
        // overflow: 65535 passes, 65536 does not.
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoul(std::string(port)) > 65535)
            return false;
    }
    return true;
}

std::filesystem::path globalSettingsPath(const ServiceContext& context) {
    return context.workFolder() / kGlobalSettingsFile;
}

// Sealing and opening build a new protector each time, but on the same key file, so what one call
// seals a later one can open.
platform::dataprotect::DataProtector protector(const ServiceContext& context) {
    return platform::dataprotect::DataProtector(context.workFolder() / kMachineKeyFile);
}

// The stored settings, with the proxy password opened; none without a file.
std::optional<proto::GlobalSettings> readGlobalSettings(const ServiceContext& context) {
    // The folder is checked before anything in it is read, so settings that another user could
    // have planted are not taken.
    checkWorkFolder(context.workFolder());
    const auto path = globalSettingsPath(context);
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    // A failed check is an error, not a missing file; otherwise an unreachable folder would look
    // like a service that was never configured.
    if (ec) ORVO_THROW(Exception(ec, "exists") << SpecificErrorMessage(path.string()));
    if (!exists) return std::nullopt;
    proto::GlobalSettings settings;
    JsonParseOptions options;
    // Members unknown to this message are skipped here, while the personal settings refuse them.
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
    checkWorkFolder(context.workFolder());
    createPrivateFolders(context.workFolder());
    // `settings` is this function's own copy, so sealing does not touch the caller's message.
    // setGlobalSettings relies on this: it applies the plain password after writing.
    if (settings.server_http_settings().proxy().has_password()) {
        auto* proxy = settings.mutable_server_http_settings()->mutable_proxy();
        proxy->set_password(protector(context).protect(proxy->password()));
    }
    replacePrivateFile(globalSettingsPath(context), protobuf3ToJson(settings));
}

bool fileExists(const std::filesystem::path& path) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (ec) ORVO_THROW(Exception(ec, "exists") << SpecificErrorMessage(path.string()));
    return exists;
}

// Overwrites the characters but leaves the length as it is, so a field has to be cleared or set
// anew afterwards.
void wipe(std::string& text, const crypto::ProviderPtr& provider) {
    crypto::secureWipe(text.size(), text.data(), provider);
}
void wipe(std::vector<char>& text, const crypto::ProviderPtr& provider) {
    crypto::secureWipe(text.size(), text.data(), provider);
}

std::filesystem::path personalSettingsPath(const UserSession& user) {
    return user.personFolder() / kPersonalSettingsFile;
}

// The person's stored settings with the PIN opened; none without a file.
// Unknown members are refused; the text read is wiped.
std::optional<proto::PersonalSettings> readPersonalSettings(const ServiceContext& context,
                                                            const UserSession& user) {
    checkWorkFolder(context.workFolder());
    const auto path = personalSettingsPath(user);
    if (!fileExists(path)) return std::nullopt;
    auto text = readFile(path);
    proto::PersonalSettings settings;
    // The text must be wiped when parsing fails as well, hence the catch that only wipes and
    // rethrows.
    try {
        jsonToProtobuf3(text, settings);
    } catch (...) {
        wipe(text, context.provider());
        throw;
    }
    wipe(text, context.provider());
    // From here on the message holds the PIN in plain text, and each caller has to wipe it before
    // letting the message go.
    if (settings.person_private_key().has_container_pin()) {
        auto* key = settings.mutable_person_private_key();
        key->set_container_pin(protector(context).unprotect(key->container_pin()));
    }
    return settings;
}

// Takes the plain settings; seals the PIN and wipes every secret it made.
void writePersonalSettings(const ServiceContext& context, const UserSession& user,
                           proto::PersonalSettings settings) {
    checkWorkFolder(context.workFolder());
    createPrivateFolders(user.personFolder());
    if (settings.person_private_key().has_container_pin()) {
        auto* key = settings.mutable_person_private_key();
        // The order matters: the PIN is sealed while still readable, then its buffer is wiped, and
        // only then is the field replaced, since an assignment alone may leave the old characters
        // in memory.
        std::string sealed = protector(context).protect(key->container_pin());
        wipe(*key->mutable_container_pin(), context.provider());
        key->set_container_pin(std::move(sealed));
    }
    std::string json = protobuf3ToJson(settings);
    try {
        replacePrivateFile(personalSettingsPath(user), json);
    } catch (...) {
        wipe(json, context.provider());
        throw;
    }
    wipe(json, context.provider());
}

// Whole seconds without a zone mark, the form that parseUtcText reads back: the start of the epoch
// gives "1970-01-01T00:00:00".
std::string utcText(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::ostringstream out;
    out << std::put_time(&tm, "%Y-%m-%dT%H:%M:%S");
    return out.str();
}

// None for a text that is not such a time.
std::optional<std::chrono::system_clock::time_point> parseUtcText(const std::string& text) {
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
    // The whole text must be used up: "1970-01-01T00:00:00Z" is refused for its last letter.
    // fail() is asked first because peek() at the end may itself set the fail state.
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
    // timegm reads the fields as UTC; mktime would shift the result by the machine's time zone.
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// Whether `item` counts the failures of `caller` for the container: an
// item of an earlier version, without a caller, counts for no one.
bool attemptOf(const proto::UnauthPkAccess::Item& item, const std::string& containerName,
               const SettingsService::PinCaller& caller) {
    // All three of container, person and machine user must agree, so one caller's failures do not
    // slow down another's attempts.
    return item.container_name() == containerName && !item.person_id().empty() &&
           item.person_id() == caller.personId && item.machine_uid() == caller.machineUid;
}

proto::UnauthPkAccess readAttempts(const std::filesystem::path& path) {
    proto::UnauthPkAccess attempts;
    // No file means no failures yet. A file that does not parse throws instead of counting as
    // empty, so damage does not reset the counts.
    if (!fileExists(path)) return attempts;
    const auto bytes = readFile(path);
    if (!attempts.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
        ORVO_THROW(Exception(Error::BadFile) << SpecificErrorMessage(path.string()));
    return attempts;
}

// The container of a wrong PIN ("client_core" 15), or none for any other failure.
std::optional<std::string> wrongPinContainer(const std::exception_ptr& error) {
    // An exception_ptr can only be examined by throwing it again; whatever is not a wrong PIN with
    // a container name is swallowed and gives none.
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        if (e.code() == make_error_code(Error::InvalidPrivateKeyPin))
            if (const auto* name = errorInfo<TagErrorContainerName>(e)) return *name;
    } catch (...) {
    }
    return std::nullopt;
}

// Must be called from inside a catch block: the bare throw picks up the exception being handled,
// and without one the program would terminate. It records the failure but leaves running `done` to
// the caller.
void fail(ProtoRpcController* rpc) {
    try {
        throw;
    } catch (const std::exception& e) {
        ORVO_LOG_CALL(*rpc, error) << failureText(e);
        rpc->setFailed(std::current_exception());
    }
}

// The caller of a PIN attempt made in `session`.
SettingsService::PinCaller pinCallerOf(const AppSession& session) {
    SettingsService::PinCaller caller;
    // Without a machine user the uid keeps its default value.
    if (session.machineUser()) caller.machineUid = session.machineUser()->uid;
    caller.personId = uuidToString(session.userSession()->personId());
    return caller;
}

}  // namespace

namespace {

http::client::SettingsFields netcallFields(const proto::NetcallSettings& settings) {
    http::client::SettingsFields fields;
    // Presence is tested, not the value, so a timeout sent as 0 is passed on as 0 and only a
    // missing one becomes 20.
    fields.connectTimeout = settings.has_connect_timeout_sec() ? settings.connect_timeout_sec() : 20;
    fields.timeout = settings.has_timeout_sec() ? settings.timeout_sec() : 20;
    fields.keepAlive = settings.has_keep_alive() ? settings.keep_alive() : true;
    if (settings.has_user_agent()) fields.userAgent = settings.user_agent();
    // The switch decides, not the presence of proxy data: a stored proxy is ignored while
    // use_proxy is off, and with it on but no data the proxy gets nothing but the loopback
    // exception.
    if (settings.use_proxy()) {
        auto& proxy = fields.proxy.emplace();
        proxy.noProxy = "127.0.0.1";
        if (settings.has_proxy()) {
            const auto& from = settings.proxy();
            proxy.address = from.address();
            proxy.port = from.port();
            if (from.has_username()) proxy.username = from.username();
            if (from.has_password()) proxy.password = from.password();
        }
    }
    return fields;
}

}  // namespace

NetcallSettings::NetcallSettings(const proto::NetcallSettings& settings)
    : ValueSettings(netcallFields(settings)) {}

SettingsService::SettingsService(std::shared_ptr<ServiceContext> context, Administrators administrators)
    : context_(std::move(context)), administrators_(std::move(administrators)) {
    clock_.now = [] { return std::chrono::system_clock::now(); };
    // The handler holds the timer, which would otherwise be destroyed on return and cancel the
    // wait. It calls `then` whatever the error code, so a cancelled wait still lets the waiting
    // call finish.
    clock_.wait = [context = context_](std::chrono::seconds delay, std::function<void()> then) {
        auto timer = std::make_shared<boost::asio::steady_timer>(context->ioContext(), delay);
        timer->async_wait([timer, then = std::move(then)](const boost::system::error_code&) { then(); });
    };
}

// Updates the service's own request factory and, through setNetcallConfig, the stored
// configuration and those of the open user sessions. Both callers hold fileMutex_, so what is
// applied follows the same order as what is read or written.
void SettingsService::applyGlobalSettings(const proto::GlobalSettings& settings) {
    auto netcall = std::make_shared<NetcallSettings>(settings.server_http_settings());
    context_->requestFactory().setBaseUrl(settings.server_url());
    context_->requestFactory().setSettings(netcall);
    context_->setNetcallConfig({settings.server_url(), netcall});
}

void SettingsService::loadGlobalSettings() {
    std::lock_guard lock(fileMutex_);
    // Without a file nothing is applied and the request factory stays as it was made.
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
        // Created before reading, so the answer carries an empty settings message when nothing is
        // stored.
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
        // A caller whose machine user is unknown is refused just like one who is not an
        // administrator.
        if (!rpc->caller || !administrators_.include(*rpc->caller)) {
            ORVO_LOG_CALL(*rpc, warning)
                << "setGlobalSettings refused to machine user "
                << (rpc->caller ? std::to_string(rpc->caller->uid) : std::string("unknown"))
                << ", who is not an administrator (root or group \"" << administrators_.group() << "\")";
            ORVO_THROW(Exception(Error::PermissionDenied)
                       << TagErrorDetails("only root or a member of the group \"" + administrators_.group() +
                                          "\" (TASKHUB_ADMIN_GROUP) changes the global settings"));
        }
        proto::GlobalSettings settings = request->settings();
        // An empty address is let through, which leaves the server unset; only a given one has to
        // look like an address.
        if (!settings.server_url().empty() && !isServerUrl(settings.server_url()))
            ORVO_THROW(Exception(Error::InvalidServerUrl)
                       << TagErrorDetails("server_url \"" + escapedForLog(settings.server_url(), 120) +
                                          "\" is not a server address: send host:port or an http or https "
                                          "URL (https://host[:port]/...)"));
        // Held from reading the old file to applying the new settings, so two concurrent changes
        // cannot mix their passwords or leave the service running on other settings than the file
        // holds.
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
        const auto& proxy = settings.server_http_settings().proxy();
        // The stored password is for one proxy on the way to one server.
        const bool samePeers = stored && stored->server_url() == settings.server_url() &&
                               storedProxy.address() == proxy.address() && storedProxy.port() == proxy.port();
        // If only a timeout changes, a request without the password keeps the stored one. If the
        // proxy port goes from 3128 to 3129, the password is not carried over. One sent empty
        // counts as given and replaces the stored one.
        if (settings.server_http_settings().has_proxy() && !proxy.has_password() &&
            storedProxy.has_password() && samePeers) {
            settings.mutable_server_http_settings()->mutable_proxy()->set_password(storedProxy.password());
        }
        const std::string before = stored ? stored->server_url() : std::string();
        // Writing comes before applying: if it throws, the running service keeps its former
        // settings.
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

// What is needed to undo one counted failure: which item it was and what the item held before.
struct SettingsService::CountedAttempt {
    std::string container;
    PinCaller caller;
    // None: the failure made the caller's first item for the container.
    std::optional<proto::UnauthPkAccess::Item> before;
};

SettingsService::~SettingsService() = default;

// Each use of the counts goes through here, and the file is read on the first one. If that read
// throws, attempts_ stays empty and the next call tries again.
proto::UnauthPkAccess& SettingsService::heldAttempts() {
    // Read once: from then on the count is the service's, and a file that
    // is changed or cannot be written no longer changes it. A file that
    // cannot be read refuses every attempt until it can.
    if (!attempts_) {
        checkWorkFolder(context_->workFolder());
        attempts_ =
            std::make_unique<proto::UnauthPkAccess>(readAttempts(context_->workFolder() / kAttemptsFile));
    }
    return *attempts_;
}

// Writes all counts, not just the changed one. heldAttempts must have run before, since attempts_
// is used here without a check.
void SettingsService::storeAttempts() {
    checkWorkFolder(context_->workFolder());
    createPrivateFolders(context_->workFolder());
    replacePrivateFile(context_->workFolder() / kAttemptsFile, attempts_->SerializeAsString());
}

std::optional<std::chrono::seconds> SettingsService::attemptsDelay(
    const std::string& containerName, const PinCaller& caller, std::chrono::system_clock::time_point now) {
    std::lock_guard lock(attemptsMutex_);
    for (const auto& item : heldAttempts().items()) {
        if (!attemptOf(item, containerName, caller)) continue;
        // With 10 failures, the last at 12:00:00, a call at 12:00:20 gets 40 seconds and one at
        // 12:01:00 gets none. Fractions are dropped, so 39.6 seconds left give 39.
        if (item.attempts_count() < kAttemptsBeforeDelay) return std::nullopt;
        const auto last = parseUtcText(item.last_attempt_utc());
        if (!last) return std::nullopt;
        const auto until = *last + kAttemptsWindow;
        if (now >= until) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::seconds>(until - now);
    }
    return std::nullopt;
}

SettingsService::CountedAttempt SettingsService::countFailedAttempt(
    const std::string& containerName, const PinCaller& caller, std::chrono::system_clock::time_point now) {
    std::lock_guard lock(attemptsMutex_);
    auto& attempts = heldAttempts();
    CountedAttempt counted{containerName, caller, std::nullopt};
    // The stored time has whole seconds, so `now` is cut to the same grain. Otherwise an attempt
    // at 12:01:00.5 would seem more than a minute after one stored as 12:00:00, and the series
    // would end too soon.
    now = std::chrono::time_point_cast<std::chrono::seconds>(now);
    proto::UnauthPkAccess::Item* found = nullptr;
    for (auto& item : *attempts.mutable_items()) {
        if (attemptOf(item, containerName, caller)) {
            found = &item;
            break;
        }
    }
    if (found == nullptr) {
        found = attempts.add_items();
        found->set_container_name(containerName);
        found->set_machine_uid(caller.machineUid);
        found->set_person_id(caller.personId);
        found->set_attempts_count(1);
    } else {
        // Copied before the item changes, so that restoreAttempt can put back both the count and
        // the time.
        counted.before = *found;
        const auto last = parseUtcText(found->last_attempt_utc());
        // Exactly 60 seconds later still belongs to the series, 61 starts a new one at 1. An
        // attempt held back until the minute is over therefore makes 10 into 11, and the next has
        // to wait again.
        if (!last || *last + kAttemptsWindow < now)
            found->set_attempts_count(1);
        else
            found->set_attempts_count(found->attempts_count() + 1);
    }
    found->set_last_attempt_utc(utcText(now));
    return counted;
}

// Puts the whole item back, so a failure counted for it in the meantime would be lost; the turns
// keep attempts with the same caller and container from overlapping. The caller holds
// attemptsMutex_.
void SettingsService::restoreAttempt(const CountedAttempt& counted) {
    auto& items = *heldAttempts().mutable_items();
    for (int i = 0; i < items.size(); ++i) {
        if (!attemptOf(items[i], counted.container, counted.caller)) continue;
        if (counted.before)
            items[i] = *counted.before;
        else
            items.DeleteSubrange(i, 1);
        return;
    }
}

// For a wrong PIN that was not counted ahead: the call had no turn, or the failure names another
// container than the turn does.
void SettingsService::recordFailedAttempt(const std::string& containerName, const PinCaller& caller,
                                          std::chrono::system_clock::time_point now) {
    std::lock_guard lock(attemptsMutex_);
    countFailedAttempt(containerName, caller, now);
    // The failure stays counted here even when the file cannot keep it.
    storeAttempts();
}

SettingsService::CountedAttempt SettingsService::countAttemptAhead(
    const std::string& containerName, const PinCaller& caller, std::chrono::system_clock::time_point now) {
    std::lock_guard lock(attemptsMutex_);
    // The failure is in the file before the PIN is tried, so a process that dies during the try
    // leaves the attempt counted.
    auto counted = countFailedAttempt(containerName, caller, now);
    try {
        storeAttempts();
    } catch (const std::exception& e) {
        // Fail closed: a PIN whose failure could not be kept is not tried.
        restoreAttempt(counted);
        ORVO_LOG(error) << "a PIN of container \"" << containerName
                        << "\" is not tried: its failure could not be counted: " << e.what();
        throw;
    }
    return counted;
}

// The count in memory is restored even if the file cannot be written. The error is only logged,
// because the call this belongs to has its own result already.
void SettingsService::uncountAttempt(const CountedAttempt& counted) {
    std::lock_guard lock(attemptsMutex_);
    restoreAttempt(counted);
    try {
        storeAttempts();
    } catch (const std::exception& e) {
        // The file then counts one failure too many: the safe side.
        ORVO_LOG(warning) << "the count of wrong PINs was not brought back: " << e.what();
    }
}

crypto::PrivateKeyPtr SettingsService::getPrivateKey(const proto::PrivateKeyInfo& info,
                                                     const std::optional<std::vector<char>>& certificate) {
    // No `certificate` means that the one inside `info` is used; one that is given but empty means
    // that there is none, and so no key.
    if (certificate && certificate->empty()) return {};
    if (info.container_pin().empty()) {
        // A missing PIN is an error only when the settings ask for it to be saved; otherwise it
        // simply means that no key is opened.
        if (!info.save_container_pin()) return {};
        ORVO_THROW(Exception(Error::PrivateKeyPinRequired));
    }
    const auto& provider = context_->provider();
    if (!provider) ORVO_THROW(Exception(Error::NoCryptoProvider));
    auto cert = certificate ? crypto::createCapiCert(*certificate)
                            : crypto::createCapiCert(info.cert().data(), info.cert().size());
    constexpr std::uint16_t kSigningBits = 0xC0;  // digital signature, non-repudiation
    // Both bits are needed: a usage of 0x80 masks to 0x80, which is not 0xC0, and is refused.
    if ((cert->keyUsage() & kSigningBits) != kSigningBits) ORVO_THROW(Exception(Error::SignatureNotAllowed));
    // The provider is handed only the certificate and the PIN, so the container has to be set on
    // the certificate before the key is asked for.
    cert->setPrivateKeyInfo(info.container_name(), info.prov_name(), info.prov_type(), info.key_spec());
    try {
        return provider->getPrivateKey(cert, info.container_pin().data(), info.container_pin().size());
    } catch (const std::system_error& e) {
        // The category is compared by name, so the match does not depend on which category object
        // the provider used. The container name is attached for wrongPinContainer; other errors
        // pass unchanged.
        if (e.code().value() == kCryptoInvalidPassword &&
            std::string_view(e.code().category().name()) == "crypto")
            ORVO_THROW(Exception(Error::InvalidPrivateKeyPin)
                       << TagErrorContainerName(info.container_name()));
        throw;
    }
}

void SettingsService::applyPersonalSettings(UserSession& user, const proto::PersonalSettings& settings,
                                            bool lenient,
                                            const std::optional<std::vector<char>>& certificate) {
    // Stays null when the settings have no key or, in the lenient case, when opening it fails;
    // setting it at the end then closes a key opened earlier. A strict failure throws before that
    // and leaves the former key alone.
    crypto::PrivateKeyPtr key;
    if (settings.has_person_private_key()) {
        try {
            key = getPrivateKey(settings.person_private_key(), certificate);
        } catch (const std::exception& e) {
            if (!lenient) throw;
            ORVO_LOG(error) << e.what();
        } catch (...) {
            if (!lenient) ORVO_THROW(Exception(Error::UnknownError));
            ORVO_LOG(error) << "unknown error";
        }
    }
    user.setPrivateKey(std::move(key));
}

void SettingsService::loadPersonalSettings(UserSession& user, const std::vector<char>& certificate) {
    std::optional<proto::PersonalSettings> settings;
    {
        std::lock_guard lock(personalFileMutex_);
        settings = readPersonalSettings(*context_, user);
    }
    if (!settings) return;
    // Lenient: a key that cannot be opened is logged and the person goes on without one. The
    // certificate comes from the caller, not from the stored settings.
    applyPersonalSettings(user, *settings, true, certificate);
    secureClearFields(*settings, context_->provider());
}

void SettingsService::getPersonalSettings(google::protobuf::RpcController* controller, const proto::Void*,
                                          proto::GetPersonalSettingsResponse* response,
                                          google::protobuf::Closure* done) {
    auto* rpc = static_cast<ProtoRpcController*>(controller);
    try {
        auto session = context_->findAppSession(rpc->appSessionId);
        if (!session)
            ORVO_THROW(Exception(Error::Unauthorized)
                       << TagErrorDetails(ServiceContext::kSessionEndedDetails));
        UserSession& user = *session->userSession();
        auto* settings = response->mutable_settings();
        // The file is read only for a person whose PIN may be saved; for others the answer is
        // built from the session alone.
        if (user.savePkPin()) {
            std::optional<proto::PersonalSettings> stored;
            {
                std::lock_guard lock(personalFileMutex_);
                stored = readPersonalSettings(*context_, user);
            }
            if (stored) {
                // Write-only: the interface never reads the PIN back.
                if (stored->person_private_key().has_container_pin()) {
                    auto* key = stored->mutable_person_private_key();
                    wipe(*key->mutable_container_pin(), context_->provider());
                    key->clear_container_pin();
                }
                *settings = std::move(*stored);
            }
            settings->mutable_person_private_key()->set_save_pk_pin(true);
        }
        if (user.hasPrivateKey()) settings->mutable_person_private_key()->set_has_pk(true);
        // The platform's answer is awaited without holding the worker; the
        // call completes from its completion.
        user.fetchCertificateAsync([session, settings, done](UserSession::PlatformCertificate certificate,
                                                             const std::exception_ptr& error) {
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    ORVO_LOG(error) << e.what();
                } catch (...) {
                    ORVO_LOG(error) << "unknown error";
                }
                // A failed download is reported as a flag while the rest of the settings still
                // goes out, so the call itself does not fail.
                auto* key = settings->mutable_person_private_key();
                key->clear_cert();
                key->set_cert_download_error(true);
            } else if (!certificate.der.empty() && !certificate.pkiCertificateId) {
                settings->mutable_person_private_key()->set_cert(certificate.der.data(),
                                                                 certificate.der.size());
            } else {
                // With a certificate from the PKI, or with none at all, the key section is dropped
                // as a whole, together with the flags set on it above.
                if (!certificate.der.empty())
                    settings->mutable_pki_info()->set_cert(certificate.der.data(), certificate.der.size());
                settings->clear_person_private_key();
            }
            done->Run();
        });
        // From here the completion runs `done`; falling through to the end would run it twice.
        return;
    } catch (...) {
        fail(rpc);
    }
    done->Run();
}

void SettingsService::setPersonalSettings(google::protobuf::RpcController* controller,
                                          const proto::SetPersonalSettingsRequest* request, proto::Void*,
                                          google::protobuf::Closure* done) {
    auto* rpc = static_cast<ProtoRpcController*>(controller);
    const auto& key = request->settings().person_private_key();
    // Without a session the call fails there.
    const auto session = context_->findAppSession(rpc->appSessionId);
    // Without a container name there is no queue to join, so such a call goes on at once, with no
    // turn and no count made ahead.
    if (!request->settings().has_person_private_key() || !key.has_container_name() || !session) {
        finishSetPersonalSettings(rpc, request, done);
        return;
    }
    // Attempts of one caller for one container take turns, however many come
    // at once: each sees the failures of those before it, and from the tenth
    // on each waits its minute. Another caller's attempts go their own way.
    const PinTurn turn{key.container_name(), pinCallerOf(*session)};
    // The queue and the timer may outlast this call, so the closures hold the service themselves.
    auto self = shared_from_this();
    takePinTurn(turn, [self, turn, rpc, request, done] {
        std::optional<std::chrono::seconds> delay;
        try {
            // Asked only once the turn has come, so that the failure of the attempt just before is
            // already in the count.
            delay = self->attemptsDelay(turn.container, turn.caller, self->clock_.now());
        } catch (...) {
            fail(rpc);
            // Every way out must give the turn back, or later attempts of this caller for the
            // container would stay queued for good.
            self->releasePinTurn(turn);
            done->Run();
            return;
        }
        // &turn points to the closure's own copy, which lives as long as the closure does, also
        // across the timer's wait.
        auto attempt = [self, turn, rpc, request, done] {
            self->finishSetPersonalSettings(rpc, request, done, &turn);
        };
        // The wait holds a timer, not the worker: a few throttled callers
        // must not stop the transfers of everyone else.
        if (delay) {
            self->clock_.wait(*delay, std::move(attempt));
        } else {
            attempt();
        }
    });
}

// Replaces both the time source and the wait; both must be callable, as they are used without a
// check.
void SettingsService::setThrottleClock(ThrottleClock clock) {
    clock_ = std::move(clock);
}

void SettingsService::takePinTurn(const PinTurn& turn, std::function<void()> attempt) {
    {
        std::lock_guard lock(turnsMutex_);
        auto& queue = pinTurns_[turn];
        queue.push_back(std::move(attempt));
        // More than one entry means that an attempt is under way; releasePinTurn will start this
        // one later.
        if (queue.size() > 1) return;
    }
    // The first in the queue runs now; it stays queued until its turn ends.
    std::function<void()> first;
    {
        std::lock_guard lock(turnsMutex_);
        // A copy, because releasePinTurn removes the queued entry while the attempt is still
        // running.
        first = pinTurns_[turn].front();
    }
    // Run without turnsMutex_, since the attempt may end right here and releasePinTurn takes that
    // mutex.
    first();
}

void SettingsService::releasePinTurn(const PinTurn& turn) {
    std::function<void()> next;
    {
        std::lock_guard lock(turnsMutex_);
        auto it = pinTurns_.find(turn);
        if (it == pinTurns_.end()) return;
        // The entry at the front is the attempt that has just ended. With A, B and C queued, A's
        // release starts B, which stays at the front while it runs, so newcomers line up behind C.
        it->second.pop_front();
        if (it->second.empty()) {
            // An emptied queue is removed, so the map holds only callers with an attempt under
            // way.
            pinTurns_.erase(it);
            return;
        }
        next = it->second.front();
    }
    // On a worker of its own, not deeper on this one's stack.
    boost::asio::post(context_->ioContext(), std::move(next));
}

void SettingsService::finishSetPersonalSettings(ProtoRpcController* rpc,
                                                const proto::SetPersonalSettingsRequest* request,
                                                google::protobuf::Closure* done, const PinTurn* turn) {
    try {
        // Looked up again, because the session may have been closed while the attempt waited for
        // its turn or its minute.
        auto session = context_->findAppSession(rpc->appSessionId);
        if (!session)
            ORVO_THROW(Exception(Error::Unauthorized)
                       << TagErrorDetails(ServiceContext::kSessionEndedDetails));
        UserSession& user = *session->userSession();
        // The attempt counts as failed before the PIN is tried, and is taken
        // back when it was not a wrong PIN: no failure goes uncounted, and
        // an attempt that cannot be counted is refused here, before any
        // secret is copied.
        std::optional<CountedAttempt> ahead;
        if (turn) ahead = countAttemptAhead(turn->container, turn->caller, clock_.now());
        proto::PersonalSettings settings = request->settings();
        // Held until the new file is written, so the stored PIN merged below cannot be replaced by
        // another call in between.
        std::lock_guard lock(personalFileMutex_);
        std::optional<proto::PersonalSettings> stored;
        if (user.savePkPin()) {
            try {
                stored = readPersonalSettings(*context_, user);
            } catch (const std::exception& e) {
                // A file that no longer opens is replaced; its PIN is lost.
                ORVO_LOG(warning) << "stored personal settings unreadable: " << e.what();
            }
        }
        // Write-only PIN: settings without one keep the stored PIN of the
        // same container.
        if (settings.has_person_private_key() && !settings.person_private_key().has_container_pin() &&
            stored && stored->person_private_key().has_container_pin() &&
            stored->person_private_key().container_name() == settings.person_private_key().container_name()) {
            // Only for the same container: a PIN kept for one container is not tried on another. A
            // PIN sent empty counts as present and is not filled in.
            settings.mutable_person_private_key()->set_container_pin(
                stored->person_private_key().container_pin());
        }
        // Read before the settings are applied, which may close the key; it decides whether the
        // closing is logged.
        const bool hadKey = user.hasPrivateKey();
        try {
            // Strict, unlike loading: a key that cannot be opened fails the call. Without a
            // certificate argument the one in the settings is used.
            applyPersonalSettings(user, settings, false, std::nullopt);
            // Settings without a key, or without its PIN (an empty one
            // too), leave the person without an open key, as the desktop
            // asks when the certificate changed; the answer says so, or the
            // next signature would be the first to tell.
            if (!user.hasPrivateKey()) {
                rpc->replyHeaders.emplace_back(kKeyStateHeader, "closed");
                if (hadKey)
                    ORVO_LOG_PLAIN(info) << "the person's key is closed: the settings came without its PIN";
            }
        } catch (...) {
            // Taken from the exception being handled, before the clean-up below.
            const auto wrongPin = wrongPinContainer(std::current_exception());
            if (stored) secureClearFields(*stored, context_->provider());
            secureClearFields(settings, context_->provider());
            // A wrong PIN for the turn's container is already counted, so that count stands. Any
            // other failure takes it back, and a wrong PIN not covered by it is recorded on its
            // own.
            if (!(ahead && wrongPin == ahead->container)) {
                if (ahead) uncountAttempt(*ahead);
                if (wrongPin) recordFailedAttempt(*wrongPin, pinCallerOf(*session), clock_.now());
            }
            throw;
        }
        // Success brings back the earlier count, not zero: with 4 failures the attempt raises it
        // to 5 and this returns it to 4. The series ends only with time.
        if (ahead) uncountAttempt(*ahead);
        // Nothing is stored for a person whose PIN may not be saved. A request without a key
        // section keeps the stored one in the file, although the open key has been closed.
        if (user.savePkPin()) {
            if (settings.has_person_private_key()) {
                auto* key = settings.mutable_person_private_key();
                key->set_cert_download_error(false);
                if (!key->save_container_pin()) {
                    // The key has been opened with the PIN by now, so it can go before the file is
                    // written.
                    wipe(*key->mutable_container_pin(), context_->provider());
                    key->clear_container_pin();
                }
            } else if (stored && stored->has_person_private_key()) {
                *settings.mutable_person_private_key() = stored->person_private_key();
            }
            // The PIN is sealed in the function's own copy; the plain one in `settings` is still
            // here and is cleared below.
            writePersonalSettings(*context_, user, settings);
        }
        if (stored) secureClearFields(*stored, context_->provider());
        secureClearFields(settings, context_->provider());
    } catch (...) {
        fail(rpc);
    }
    // The next attempt for the container sees this one's failure.
    if (turn) releasePinTurn(*turn);
    done->Run();
}

}  // namespace nuvex::orvo::client::core
