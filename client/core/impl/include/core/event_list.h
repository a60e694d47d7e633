// The event queues of the interface's long poll.
//
// EventList: the bounded queue of one application session (5000 events).
// push appends an event or, when the list is full, drops it with the warning
// "EventList overflow"; when a pull waits, push hands it the queued events
// and empties the queue. pull hands over the queued events at once, or waits
// (holding no thread) for the next push; a waiting pull that is replaced by
// a newer one is answered with no events. The callbacks run under the
// list's mutex and must not call back into the list.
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

    void push(EventPtr event);
    void pull(PullCallback callback);

    int capacity() const { return capacity_; }

private:
    const int capacity_;
    std::mutex mutex_;
    Events events_;
    PullCallback waiting_;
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
