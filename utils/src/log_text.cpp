#include "utils/log_text.h"

#include <algorithm>
#include <utility>

namespace nuvex::orvo {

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

bool LogThrottle::admit(const std::string& key, std::size_t& omitted) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    auto it = windows_.find(key);
    if (it == windows_.end()) {
        if (windows_.size() >= keys_) {
            // Windows that are over hold nothing but their held-back count.
            std::erase_if(windows_, [&](const auto& entry) {
                return now - entry.second.start >= period_ && entry.second.omitted == 0;
            });
        }
        it = windows_.size() < keys_ ? windows_.try_emplace(key).first : windows_.try_emplace("").first;
    }
    Window& window = it->second;
    if (now - window.start >= period_) {
        window.start = now;
        window.records = 0;
    }
    if (window.records >= records_) {
        ++window.omitted;
        return false;
    }
    ++window.records;
    omitted = std::exchange(window.omitted, 0);
    return true;
}

std::ostream& operator<<(std::ostream& out, const Shown& text) {
    return out << escapedForLog(text.text, text.limit);
}

}  // namespace nuvex::orvo
