/*
 * Keeps one application session's last-use times and hands out its event list. The list is made on
 * the first request and subscribed to the person's broadcast; destruction unsubscribes it and
 * leaves a closing event.
 */
#include "core/app_session.h"

#include "core/user_session.h"

#include <boost/uuid/random_generator.hpp>

namespace nuvex::orvo::client::core {

// Drops the fraction before widening to microseconds: 12.7 seconds after the clock's epoch gives
// 12000000.
std::int64_t sessionTime(SessionClock::time_point time) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch());
    return std::chrono::duration_cast<std::chrono::microseconds>(seconds).count();
}

AppSession::AppSession(std::shared_ptr<UserSession> userSession,
                       std::optional<platform::localuser::MachineUser> machineUser)
    : userSession_(std::move(userSession)),
      id_(boost::uuids::random_generator()()),
      machineUser_(std::move(machineUser)),
      lastUse_(sessionTime(SessionClock::now())) {}

AppSession::~AppSession() {
    if (eventList_) {
        // Unsubscribed first, so the closing event is pushed straight to the list; whoever still
        // shares the list can read it.
        userSession_->eventBroadcast().unsubscribe(eventList_.get());
        eventList_->push(makeEvent(proto::Event::APP_SESSION_DESTROYED));
    }
}

void AppSession::touch(SessionClock::time_point now, std::chrono::steady_clock::time_point steadyNow) {
    lastUse_ = sessionTime(now);
    lastUseSteady_ = steadyNow.time_since_epoch().count();
}

std::shared_ptr<EventList> AppSession::eventList() {
    std::lock_guard lock(mutex_);
    if (!eventList_) {
        eventList_ = std::make_shared<EventList>(EventList::kCapacity);
        userSession_->eventBroadcast().subscribe(eventList_);
    }
    return eventList_;
}

}  // namespace nuvex::orvo::client::core
