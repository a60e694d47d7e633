#include "core/event_list.h"

#include "utils/log.h"

#include <vector>

namespace nuvex::orvo::client::core {

std::shared_ptr<proto::Event> makeEvent(proto::Event::Type type) {
    auto event = std::make_shared<proto::Event>();
    event->set_type(type);
    return event;
}

// The pull callbacks answer an HTTP request: they run after the list's lock
// is let go, never under it.
void EventList::push(EventPtr event) {
    PullCallback callback;
    Events events;
    bool full = false;
    {
        std::lock_guard lock(mutex_);
        if (events_.size() >= static_cast<std::size_t>(capacity_)) {
            // A full list stays full until the next pull, which then answers
            // EVENTS_INVALIDATED alone.
            ORVO_LOG_PLAIN(warning) << "EventList overflow";
            return;
        }
        events_.push_back(std::move(event));
        if (!waiting_) return;
        callback = std::move(waiting_);
        waiting_ = nullptr;
        // Nobody would read them: they wait for the next pull, and the
        // pull of the caller that has gone ends empty.
        const bool gone = waitingGone_ && waitingGone_();
        waitingGone_ = nullptr;
        if (!gone) {
            full = events_.size() >= static_cast<std::size_t>(capacity_);
            events.swap(events_);
        }
    }
    callback(std::move(events), full);
}

std::uint64_t EventList::pull(PullCallback callback, GonePredicate gone) {
    PullCallback replaced;
    Events events;
    bool full = false;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        if (events_.empty()) {
            // A replaced pull still gets its (empty) answer, so that its
            // connection is not held for ever.
            replaced = std::move(waiting_);
            waiting_ = std::move(callback);
            waitingGone_ = std::move(gone);
            ticket = waitingTicket_ = ++lastTicket_;
        } else {
            full = events_.size() >= static_cast<std::size_t>(capacity_);
            events.swap(events_);
        }
    }
    if (replaced) replaced(Events(), false);
    if (callback) callback(std::move(events), full);
    return ticket;
}

void EventList::cancel(std::uint64_t ticket) {
    PullCallback cancelled;
    {
        std::lock_guard lock(mutex_);
        if (!waiting_ || waitingTicket_ != ticket) return;
        cancelled = std::move(waiting_);
        waiting_ = nullptr;
        waitingGone_ = nullptr;
    }
    cancelled(Events(), false);
}

bool EventList::waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(waiting_);
}

void EventBroadcast::subscribe(const std::shared_ptr<EventList>& list) {
    std::lock_guard lock(mutex_);
    subscribers_.emplace(list.get(), list);
}

void EventBroadcast::unsubscribe(const EventList* list) {
    std::lock_guard lock(mutex_);
    subscribers_.erase(list);
}

void EventBroadcast::broadcast(const EventPtr& event) {
    std::vector<std::shared_ptr<EventList>> lists;
    {
        std::lock_guard lock(mutex_);
        lists.reserve(subscribers_.size());
        for (const auto& [key, list] : subscribers_) lists.push_back(list);
    }
    for (const auto& list : lists) list->push(event);
}

}  // namespace nuvex::orvo::client::core
