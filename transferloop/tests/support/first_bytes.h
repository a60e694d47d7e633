// Set once the first body bytes of a transfer have arrived, so that a test
// acts mid-transfer without guessing a delay.
#pragma once

#include <chrono>
#include <future>
#include <mutex>

namespace nuvex::orvo::transfer_testing {

class FirstBytes {
public:
    void hit() {
        std::call_once(once_, [this] { arrived_.set_value(); });
    }
    bool wait() { return future_.wait_for(std::chrono::seconds(30)) == std::future_status::ready; }

private:
    std::once_flag once_;
    std::promise<void> arrived_;
    std::future<void> future_ = arrived_.get_future();
};

}  // namespace nuvex::orvo::transfer_testing
