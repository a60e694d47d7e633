// EventWaits: which workflow of a run-time waits in "process_event" for
// which other one. A workflow whose event waits stays busy, so an event sent
// back to it along the chain of waits would never run: such a call is
// refused instead of waiting for ever.
//
// Thread-safe; workflows are told apart by object, so the same workflow id
// loaded by two run-times never mixes.
#pragma once

#include <mutex>
#include <unordered_map>

namespace nuvex::orvo::workflow {

class EventWaits {
public:
    // Records that `waiter` waits for `target`; false, and nothing recorded,
    // when `target` is `waiter` or waits (through others) for it.
    bool add(const void* waiter, const void* target);
    // The wait of `waiter` is over; nothing when none is recorded.
    void remove(const void* waiter);

private:
    std::mutex mutex_;
    std::unordered_map<const void*, const void*> waits_;
};

}  // namespace nuvex::orvo::workflow
