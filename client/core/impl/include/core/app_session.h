// AppSession: one running client application of one person. It refers to
// the person's user session, which several application sessions share, and
// owns the event list of its long polls from the first pull on. It keeps
// the machine user whose process signed in (from the kernel, at
// "/auth/new"): files are read for the session with that user's rights.
//
// lastUse (the wall clock's) and the steady time of the last use, by which
// the janitor tells an idle session whatever is done to the wall clock, are
// refreshed under the shared lock of the session map by every call that
// looks the session up, so they are atomic. Destroying the session
// takes its list out of the broadcast and pushes APP_SESSION_DESTROYED into
// it, which answers a waiting pull. Any thread.
#pragma once

#include "core/event_list.h"
#include "localuser/machine_user.h"

#include <boost/uuid/uuid.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace nuvex::orvo::client::core {

class UserSession;

// UTC time at one-second resolution, counted in microseconds since 1970.
using SessionClock = std::chrono::system_clock;
std::int64_t sessionTime(SessionClock::time_point time);

class AppSession {
public:
    explicit AppSession(std::shared_ptr<UserSession> userSession,
                        std::optional<platform::localuser::MachineUser> machineUser = std::nullopt);
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    const std::shared_ptr<UserSession>& userSession() const { return userSession_; }
    const boost::uuids::uuid& id() const { return id_; }
    // None when the session was made without a known caller: it then reads
    // no local file.
    const std::optional<platform::localuser::MachineUser>& machineUser() const { return machineUser_; }

    // Sets lastUse to `now` (one-second resolution) and the steady time of
    // the last use to `steadyNow`.
    void touch(SessionClock::time_point now = SessionClock::now(),
               std::chrono::steady_clock::time_point steadyNow = std::chrono::steady_clock::now());
    std::int64_t lastUse() const { return lastUse_; }
    std::chrono::steady_clock::time_point lastUseSteady() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastUseSteady_));
    }
    // When the session was made, on the steady clock: the age of its local
    // token, whatever is done to the wall clock.
    std::chrono::steady_clock::time_point createdSteady() const { return createdSteady_; }

    // The session's event list, made and subscribed to the user session's
    // broadcast on first use.
    std::shared_ptr<EventList> eventList();

private:
    std::shared_ptr<UserSession> userSession_;
    const boost::uuids::uuid id_;
    const std::optional<platform::localuser::MachineUser> machineUser_;
    std::atomic<std::int64_t> lastUse_;
    const std::chrono::steady_clock::time_point createdSteady_ = std::chrono::steady_clock::now();
    std::atomic<std::chrono::steady_clock::rep> lastUseSteady_{createdSteady_.time_since_epoch().count()};
    std::shared_ptr<EventList> eventList_;
    std::mutex mutex_;
};

}  // namespace nuvex::orvo::client::core
