// What a log record may hold of texts that a caller chose, and how many
// records one caller may cause.
//
//   ORVO_LOG(warning) << "refused: \"" << shown(path) << '"';
//   "refused: \"/tmp/aaaa...aaaa... (11534336 bytes)\""
//
// A log is written for the operator, never by the caller: a path, an
// identifier or a type name of a megabyte is logged as its beginning and its
// size, with its control characters escaped, so that it can neither fill the
// disk nor begin a forged record.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nuvex::orvo {

// `text` as a log line may hold it: line breaks as "\n" and "\r", other
// control characters as "\xNN" (tabs stay), and when that is longer than
// `limit` bytes, cut there (never inside a UTF-8 sequence) and followed by
// "... (N bytes)" with the size of the whole text. Without `lineBreaks` a
// "\n" stays as it is.
std::string escapedForLog(std::string_view text, std::size_t limit, bool lineBreaks = true);

struct Shown {
    std::string_view text;
    std::size_t limit;
};
// `text` written escaped and cut to `limit` bytes (see escapedForLog).
inline Shown shown(std::string_view text, std::size_t limit = 120) {
    return {text, limit};
}
std::ostream& operator<<(std::ostream& out, const Shown& text);

// Lets at most `records` records of one key (a session, a machine user)
// through in each `period`, so that whoever causes them cannot decide how
// many are written; what it holds back is counted for the next record it
// lets through. At most `keys` keys are remembered: a new key beyond them
// takes the place of the key whose period began longest ago, and what that
// one held back is written at once as one line, so that the keys of one
// caller can neither silence the others nor hide their own count.
// Thread-safe.
class LogThrottle {
public:
    LogThrottle(std::size_t records, std::chrono::steady_clock::duration period, std::size_t keys = 4096)
        : records_(records), period_(period), keys_(keys) {}

    // Whether a record of `key` may be written now; then `omitted` is the
    // number held back since the last one of the key.
    bool admit(const std::string& key, std::size_t& omitted);

private:
    struct Window;
    // The keys in the order their periods began, the oldest first.
    using Order = std::list<const std::string*>;
    struct Window {
        std::chrono::steady_clock::time_point start{};
        std::size_t records = 0;
        std::size_t omitted = 0;
        Order::iterator place{};
    };

    const std::size_t records_;
    const std::chrono::steady_clock::duration period_;
    const std::size_t keys_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
    Order order_;
};

}  // namespace nuvex::orvo
