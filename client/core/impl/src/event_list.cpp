#include "core/event_list.h"

#include "utils/log.h"

namespace nuvex::orvo::client::core {

std::shared_ptr<proto::Event> makeEvent(proto::Event::Type type) {
    auto event = std::make_shared<proto::Event>();
    event->set_type(type);
    return event;
}

void EventList::push(EventPtr event) {
    std::lock_guard lock(mutex_);
    if (events_.size() >= static_cast<std::size_t>(capacity_)) {
        // A full list stays full until the next pull, which then answers
        // EVENTS_INVALIDATED alone.
        ORVO_LOG_PLAIN(warning) << "EventList overflow";
        return;
    }
    events_.push_back(std::move(event));
    if (waiting_) {
        const bool full = events_.size() >= static_cast<std::size_t>(capacity_);
        PullCallback callback = std::move(waiting_);
        waiting_ = nullptr;
        callback(std::move(events_), full);
        events_.clear();
    }
}

void EventList::pull(PullCallback callback) {
    std::lock_guard lock(mutex_);
    if (events_.empty()) {
        // A replaced pull still gets its (empty) answer, so that its
        // connection is not held for ever.
        if (waiting_) waiting_(Events(), false);
        waiting_ = std::move(callback);
        return;
    }
    const bool full = events_.size() >= static_cast<std::size_t>(capacity_);
    callback(std::move(events_), full);
    events_.clear();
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
    std::lock_guard lock(mutex_);
    for (const auto& [key, list] : subscribers_) list->push(event);
}

}  // namespace nuvex::orvo::client::core
