/*
 * Keeps log output bounded in two ways: text is escaped and cut to a length, and repeated records
 * under one key are limited per period. The throttle keeps a map of windows and a list of pointers
 * to the map's keys, both under one mutex, with the list ordered by when each period began. A
 * caller asks admit first and logs only on true, adding the omitted count it receives.
 */
#include "utils/log_text.h"

#include "utils/log.h"

#include <algorithm>
#include <utility>

namespace nuvex::orvo {

// The limit counts bytes after escaping, and the closing note comes on top of it. With limit 5 and
// lineBreaks set, "abcd\n" stops at the two-byte escape and gives "abcd... (5 bytes)".
std::string escapedForLog(std::string_view text, std::size_t limit, bool lineBreaks) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(std::min(text.size(), limit) + 24);
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        char piece[4] = {static_cast<char>(c)};
        std::size_t size = 1;
        if (c == '\n' && !lineBreaks) {
        } else if (c == '\n' || c == '\r') {
            piece[0] = '\\';
            piece[1] = c == '\n' ? 'n' : 'r';
            size = 2;
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            piece[0] = '\\';
            piece[1] = 'x';
            piece[2] = kHex[c >> 4];
            piece[3] = kHex[c & 0xf];
            size = 4;
        }
        // An escape goes in whole or not at all, so the cut cannot leave half of one.
        if (out.size() + size > limit) break;
        out.append(piece, size);
    }
    if (i == text.size()) return out;
    // Bytes of 0x80 and above were copied one for one: back to the first
    // byte of the sequence the cut falls into.
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) {
        --i;
        out.pop_back();
    }
    out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

// With records_ at 2, five calls in one period give two true and three counted; the first call
// after the period returns true with omitted set to 3. On false, omitted is left untouched.
bool LogThrottle::admit(const std::string& key, std::size_t& omitted) {
    const auto now = std::chrono::steady_clock::now();
    std::size_t forgotten = 0, forgottenKeys = 0;
    bool admitted = false;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(key);
        if (it == windows_.end()) {
            // The key whose period began longest ago makes room; what it
            // held back is written below rather than lost.
            while (!order_.empty() && windows_.size() >= std::max<std::size_t>(keys_, 1)) {
                // The list holds the address of the map's own key, so the lookup has to come
                // before the erase that destroys it.
                const auto oldest = windows_.find(*order_.front());
                order_.pop_front();
                if (oldest->second.omitted != 0) {
                    forgotten += oldest->second.omitted;
                    ++forgottenKeys;
                }
                windows_.erase(oldest);
            }
            it = windows_.try_emplace(key).first;
            it->second.place = order_.insert(order_.end(), &it->first);
        }
        Window& window = it->second;
        if (now - window.start >= period_) {
            window.start = now;
            window.records = 0;
            // A restarted period moves the key to the back, which keeps the front the oldest;
            // splice leaves the stored place valid.
            order_.splice(order_.end(), order_, window.place);
        }
        if (window.records >= records_) {
            ++window.omitted;
        } else {
            ++window.records;
            omitted = std::exchange(window.omitted, 0);
            admitted = true;
        }
    }
    // Written after the lock is released, so logging never runs while the mutex is held.
    if (forgotten != 0)
        ORVO_LOG_PLAIN(warning) << forgotten << " log records of " << forgottenKeys
                                << " throttled callers were not logged";
    return admitted;
}

std::ostream& operator<<(std::ostream& out, const Shown& text) {
    return out << escapedForLog(text.text, text.limit);
}

}  // namespace nuvex::orvo
