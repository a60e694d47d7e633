// SettingsService: the global settings of the core over the local API and
// at start-up: the platform's base URL and the HTTP settings of every
// request to it, kept in the work folder's "global_settings.json".
//
// "getGlobalSettings" and "setGlobalSettings" need no local token (the
// sign-in dialog calls them before any login), so the bridge refuses them
// to browsers (Origin, Sec-Fetch-Site), and "setGlobalSettings" is taken
// only from a connection whose machine user administers the service
// (Administrators; "client_core" 403 for anyone else): the settings decide
// where every person's name and password go. The proxy password is
// write-only (the reply never carries it; a request without it keeps the
// stored one as long as the server URL and the proxy's address and port
// stay, so that it never goes to a peer it was not given for) and is sealed
// in the file with the machine key ("machine.key" beside it, owner only),
// and every change of the server URL is logged. A plain password written by
// an earlier version is still read.
//
// Personal settings (the person's certificate and key container, and the
// container's PIN when the person keeps it) live in the person folder's
// "personal_settings.json", with the PIN sealed the same way; the PIN is
// write-only as well: getPersonalSettings never answers it, and a
// setPersonalSettings without one keeps the stored PIN of the same
// container. Wrong PINs are counted per container and caller (the machine
// user and the person of the session) in the work folder's
// "unauth_pk_access.bin": from the tenth failure within a series (failures
// less than 60 s apart) every attempt of that caller for that container
// waits until 60 s after the last failure; the wait holds a timer, never an
// I/O worker. One caller's wrong PINs never delay another's. Attempts of one
// caller for one container take turns, so that many sent at once count and
// wait as they would one after another.
//
// The files are replaced through a temporary file and a rename, so that it
// always holds one whole message. Calls run on the I/O workers, any number
// at once; writes of the file are serialised.
#pragma once

#include "core/local_caller.h"
#include "crypto/fwd.h"
#include "orvo/client/core/interface/idl/settings_service.pb.h"

#include <boost/exception/info.hpp>
#include <sys/types.h>

#include <chrono>
#include <compare>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nuvex::orvo::client::core {

class ServiceContext;
class UserSession;
class ProtoRpcController;
namespace proto {
class UnauthPkAccess;
}  // namespace proto

// The header of a successful setPersonalSettings answer after which the
// person has no open key (settings without a key, without its PIN or with
// an empty one): its value is "closed".
inline constexpr char kKeyStateHeader[] = "X-ORVO-Private-Key";

// Detail of "client_core" 15: the key container whose PIN was wrong.
using TagErrorContainerName = boost::error_info<struct TagContainerName, std::string>;

class SettingsService final : public proto::SettingsService,
                              public std::enable_shared_from_this<SettingsService> {
public:
    explicit SettingsService(std::shared_ptr<ServiceContext> context,
                             Administrators administrators = Administrators());
    ~SettingsService() override;

    void getGlobalSettings(google::protobuf::RpcController* controller, const proto::Void* request,
                           proto::GetGlobalSettingsResponse* response,
                           google::protobuf::Closure* done) override;
    void setGlobalSettings(google::protobuf::RpcController* controller,
                           const proto::SetGlobalSettingsRequest* request, proto::Void* response,
                           google::protobuf::Closure* done) override;

    void getPersonalSettings(google::protobuf::RpcController* controller, const proto::Void* request,
                             proto::GetPersonalSettingsResponse* response,
                             google::protobuf::Closure* done) override;
    void setPersonalSettings(google::protobuf::RpcController* controller,
                             const proto::SetPersonalSettingsRequest* request, proto::Void* response,
                             google::protobuf::Closure* done) override;

    // At start-up: applies the stored settings; without a file nothing is
    // applied. Throws when the file cannot be read.
    void loadGlobalSettings();
    // Hands the URL and HTTP settings (plain password) to the context and
    // to the request factory of every open user session.
    void applyGlobalSettings(const proto::GlobalSettings& settings);

    // At the login of a person: applies the person's stored settings
    // leniently with `certificate` (empty: no key is opened); nothing
    // without a file. Throws when the file cannot be read.
    void loadPersonalSettings(UserSession& user, const std::vector<char>& certificate);
    // Opens the key of the settings and installs it in the session (none
    // when the settings name no key). Lenient: a failure is logged and the
    // session is left without a key; strict: it is thrown.
    void applyPersonalSettings(UserSession& user, const proto::PersonalSettings& settings, bool lenient,
                               const std::optional<std::vector<char>>& certificate);
    // The key of `info`, opened with its PIN, or null. `certificate`, when
    // given, replaces the info's.
    crypto::PrivateKeyPtr getPrivateKey(const proto::PrivateKeyInfo& info,
                                        const std::optional<std::vector<char>>& certificate);

    // Who tries a PIN: the session's machine user ((uid_t)-1 when it has
    // none) and person id (UUID text).
    struct PinCaller {
        uid_t machineUid = static_cast<uid_t>(-1);
        std::string personId;
        auto operator<=>(const PinCaller&) const = default;
    };
    // The throttle of wrong PINs: the service's own count, read from
    // "unauth_pk_access.bin" at its first use and written back after each
    // change. A failure stays counted when the file cannot be written
    // (recordFailedAttempt then throws).
    std::optional<std::chrono::seconds> attemptsDelay(const std::string& containerName,
                                                      const PinCaller& caller,
                                                      std::chrono::system_clock::time_point now);
    void recordFailedAttempt(const std::string& containerName, const PinCaller& caller,
                             std::chrono::system_clock::time_point now);

    // The throttle's time: the clock of its file and the wait of a throttled
    // attempt, which runs `then` on an I/O worker once `delay` is over. The
    // system clock and a timer of the I/O context unless set (tests set their
    // own before the first call).
    struct ThrottleClock {
        std::function<std::chrono::system_clock::time_point()> now;
        std::function<void(std::chrono::seconds delay, std::function<void()> then)> wait;
    };
    void setThrottleClock(ThrottleClock clock);

private:
    // One failure counted ahead of a PIN's try, with what it replaced.
    struct CountedAttempt;
    proto::UnauthPkAccess& heldAttempts();
    void storeAttempts();
    CountedAttempt countFailedAttempt(const std::string& containerName, const PinCaller& caller,
                                      std::chrono::system_clock::time_point now);
    void restoreAttempt(const CountedAttempt& counted);
    // Counts a failure and writes it down before the PIN is tried; throws,
    // the count unchanged, when it cannot be written.
    CountedAttempt countAttemptAhead(const std::string& containerName, const PinCaller& caller,
                                     std::chrono::system_clock::time_point now);
    // Takes back a failure counted ahead of a PIN that was not wrong.
    void uncountAttempt(const CountedAttempt& counted);

    struct PinTurn {
        std::string container;
        PinCaller caller;
        auto operator<=>(const PinTurn&) const = default;
    };
    // With `turn`, the caller's turn for the container ends before the call
    // completes.
    void finishSetPersonalSettings(ProtoRpcController* rpc, const proto::SetPersonalSettingsRequest* request,
                                   google::protobuf::Closure* done, const PinTurn* turn = nullptr);
    // Runs `attempt` when the attempts before it of the same caller for the
    // same container are over; the attempt ends its turn with releasePinTurn.
    void takePinTurn(const PinTurn& turn, std::function<void()> attempt);
    void releasePinTurn(const PinTurn& turn);

    std::shared_ptr<ServiceContext> context_;
    const Administrators administrators_;
    std::mutex fileMutex_;
    std::mutex personalFileMutex_;
    std::recursive_mutex attemptsMutex_;
    std::unique_ptr<proto::UnauthPkAccess> attempts_;
    ThrottleClock clock_;
    std::mutex turnsMutex_;
    std::map<PinTurn, std::deque<std::function<void()>>> pinTurns_;
};

}  // namespace nuvex::orvo::client::core
