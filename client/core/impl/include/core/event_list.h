// The event queues of the interface's long poll.
//
// EventList: the bounded queue of one application session (5000 events).
// push appends an event or, when the list is full, drops it with the warning
// "EventList overflow"; when a pull waits, push hands it the queued events.
// pull hands over the queued events at once, or waits (holding no thread)
// for the next push; a waiting pull that is replaced by a newer one is
// answered with no events. A pull whose caller has gone (closed its
// connection) is answered with no events too, and the events stay queued
// for the next pull. The callbacks run after the list's mutex is let go.
//
// The events handed to a pullHeld stay the list's, in flight, until
// `written` says whether its answer reached the caller's connection: when it
// did not, they go back to the front of the queue for the next pull. They
// count against the capacity, and while they are in flight a newer pull
// waits, so that no event is lost or handed over twice and none comes after
// a newer one. A plain pull takes its events off the queue at once.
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
    // The same, with the ticket of the events held in flight for `written`;
    // 0 when none are (an empty answer).
    using HeldPullCallback = std::function<void(Events events, bool full, std::uint64_t held)>;

    static constexpr int kCapacity = 5000;

    explicit EventList(int capacity = kCapacity) : capacity_(capacity) {}

    // Whether the caller of a waiting pull has gone; asked under the list's
    // mutex before events are handed to it, so it must not wait.
    using GonePredicate = std::function<bool()>;

    void push(EventPtr event);
    // A ticket of the pull when it waits, for cancel; 0 when it was answered
    // at once.
    std::uint64_t pull(PullCallback callback, GonePredicate gone = {});
    std::uint64_t pullHeld(HeldPullCallback callback, GonePredicate gone = {});
    // Whether the answer that carried the events of `held` was written;
    // once for each held ticket. Not under a lock that a pull's callback
    // takes.
    void written(std::uint64_t held, bool written);
    // Answers the waiting pull of `ticket` with no events, if it still
    // waits: its caller has gone, and the events go to the next pull.
    void cancel(std::uint64_t ticket);
    // Whether a pull waits.
    bool waiting() const;
    // How many events are in flight.
    std::size_t inFlight() const;

    int capacity() const { return capacity_; }

private:
    struct Waiting {
        HeldPullCallback callback;
        GonePredicate gone;
        std::uint64_t ticket = 0;
        bool hold = false;
    };
    struct Answer {
        HeldPullCallback callback;
        Events events;
        bool full = false;
        std::uint64_t held = 0;
        void run();
    };

    std::uint64_t pullWith(HeldPullCallback callback, GonePredicate gone, bool hold);
    // REQUIRES: mutex_ held, no events in flight. The queued events for the
    // pull of `ticket`; with `hold` they stay in flight.
    Answer handOut(HeldPullCallback callback, std::uint64_t ticket, bool hold);
    // REQUIRES: mutex_ held. The answer of the waiting pull, when it may
    // have the queued events now.
    Answer answerWaiting();

    const int capacity_;
    mutable std::mutex mutex_;
    Events events_;
    // Handed over, ahead of events_, until `written` of inFlightTicket_.
    Events inFlight_;
    std::uint64_t inFlightTicket_ = 0;
    Waiting waiting_;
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
