// The event queues of the interface's long poll.
//
// EventList: the bounded queue of one application session (5000 events).
// push appends an event or, when the list is full, drops it with the warning
// "EventList overflow"; when a pull waits, push hands it the queued events
// and empties the queue. pull hands over the queued events at once, or waits
// (holding no thread) for the next push; a waiting pull that is replaced by
// a newer one is answered with no events. A pull whose caller has gone
// (closed its connection) is answered with no events too, and the events
// stay queued for the next pull. The callbacks run after the list's mutex is
// let go.
//
// EventBroadcast: the lists of one person's application sessions that have
// pulled; broadcast pushes one event into each. Lock order: broadcast mutex,
// then list mutex.
//
// Events are shared, never changed after they have been pushed, and may sit
// in several lists. Everything here may be used from any thread.
#pragma once

#include "orvo/client/core/interface/idl/event_service.pb.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace nuvex::orvo::client::core {

using EventPtr = std::shared_ptr<const proto::Event>;
using Events = std::deque<EventPtr>;

// A new event with only its type set; the producer fills its payload before
// handing it on.
std::shared_ptr<proto::Event> makeEvent(proto::Event::Type type);

class EventList {
public:
    // Called with the queued events (moved out of the list) and whether the
    // list was full when they were handed over.
    using PullCallback = std::function<void(Events events, bool full)>;

    static constexpr int kCapacity = 5000;

    explicit EventList(int capacity = kCapacity) : capacity_(capacity) {}

    // Whether the caller of a waiting pull has gone; asked under the list's
    // mutex before events are handed to it, so it must not wait.
    using GonePredicate = std::function<bool()>;

    void push(EventPtr event);
    // A ticket of the pull when it waits, for cancel; 0 when it was answered
    // at once.
    std::uint64_t pull(PullCallback callback, GonePredicate gone = {});
    // Answers the waiting pull of `ticket` with no events, if it still
    // waits: its caller has gone, and the events go to the next pull.
    void cancel(std::uint64_t ticket);
    // Whether a pull waits.
    bool waiting() const;

    int capacity() const { return capacity_; }

private:
    const int capacity_;
    mutable std::mutex mutex_;
    Events events_;
    PullCallback waiting_;
    GonePredicate waitingGone_;
    std::uint64_t waitingTicket_ = 0;
    std::uint64_t lastTicket_ = 0;
};

class EventBroadcast {
public:
    void subscribe(const std::shared_ptr<EventList>& list);
    void unsubscribe(const EventList* list);
    void broadcast(const EventPtr& event);

private:
    std::mutex mutex_;
    std::unordered_map<const EventList*, std::shared_ptr<EventList>> subscribers_;
};

}  // namespace nuvex::orvo::client::core
