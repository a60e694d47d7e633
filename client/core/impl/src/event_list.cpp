#include "core/event_list.h"

#include "utils/log.h"

#include <utility>
#include <vector>

namespace nuvex::orvo::client::core {

std::shared_ptr<proto::Event> makeEvent(proto::Event::Type type) {
    auto event = std::make_shared<proto::Event>();
    event->set_type(type);
    return event;
}

// The pull callbacks answer an HTTP request: they run after the list's lock
// is let go, never under it.
void EventList::Answer::run() {
    if (callback) callback(std::move(events), full, held);
}

EventList::Answer EventList::handOut(HeldPullCallback callback, std::uint64_t ticket, bool hold) {
    Answer answer;
    answer.callback = std::move(callback);
    // A full list answers EVENTS_INVALIDATED alone; held, it stays full
    // until that answer is written.
    answer.full = events_.size() >= static_cast<std::size_t>(capacity_);
    if (hold) {
        inFlight_ = events_;
        inFlightTicket_ = answer.held = ticket;
    }
    answer.events.swap(events_);
    return answer;
}

EventList::Answer EventList::answerWaiting() {
    if (!waiting_.callback || events_.empty() || inFlightTicket_ != 0) return {};
    Waiting waiting = std::exchange(waiting_, Waiting());
    // Nobody would read them: they wait for the next pull, and the pull of
    // the caller that has gone ends empty.
    if (waiting.gone && waiting.gone()) return Answer{std::move(waiting.callback), {}, false, 0};
    return handOut(std::move(waiting.callback), waiting.ticket, waiting.hold);
}

void EventList::push(EventPtr event) {
    Answer answer;
    {
        std::lock_guard lock(mutex_);
        if (events_.size() + inFlight_.size() >= static_cast<std::size_t>(capacity_)) {
            // A full list stays full until the next pull, which then answers
            // EVENTS_INVALIDATED alone.
            ORVO_LOG_PLAIN(warning) << "EventList overflow";
            return;
        }
        events_.push_back(std::move(event));
        answer = answerWaiting();
    }
    answer.run();
}

std::uint64_t EventList::pull(PullCallback callback, GonePredicate gone) {
    return pullWith([callback = std::move(callback)](Events events, bool full,
                                                     std::uint64_t) { callback(std::move(events), full); },
                    std::move(gone), false);
}

std::uint64_t EventList::pullHeld(HeldPullCallback callback, GonePredicate gone) {
    return pullWith(std::move(callback), std::move(gone), true);
}

std::uint64_t EventList::pullWith(HeldPullCallback callback, GonePredicate gone, bool hold) {
    Answer replaced;
    Answer answer;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t next = ++lastTicket_;
        if (events_.empty() || inFlightTicket_ != 0) {
            // It waits for the next event, or for the answer in flight: its
            // events come back first when that answer is not written. A
            // replaced pull still gets its (empty) answer, so that its
            // connection is not held for ever.
            replaced.callback =
                std::exchange(waiting_, Waiting{std::move(callback), std::move(gone), next, hold}).callback;
            ticket = next;
        } else {
            answer = handOut(std::move(callback), next, hold);
        }
    }
    replaced.run();
    answer.run();
    return ticket;
}

void EventList::written(std::uint64_t held, bool written) {
    Events delivered;
    Answer answer;
    {
        std::lock_guard lock(mutex_);
        if (held == 0 || held != inFlightTicket_) return;
        inFlightTicket_ = 0;
        delivered.swap(inFlight_);
        if (!written) {
            // Older than every queued event: they go first to the next pull.
            events_.insert(events_.begin(), delivered.begin(), delivered.end());
        }
        answer = answerWaiting();
    }
    answer.run();
}

void EventList::cancel(std::uint64_t ticket) {
    Answer cancelled;
    {
        std::lock_guard lock(mutex_);
        if (!waiting_.callback || waiting_.ticket != ticket) return;
        cancelled.callback = std::exchange(waiting_, Waiting()).callback;
    }
    cancelled.run();
}

bool EventList::waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(waiting_.callback);
}

std::size_t EventList::inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_.size();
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
