/*
 * Formats traced bytes as log records and masks private parts of text. The dump side builds a size
 * record and then pairs of offset and byte-column records, and logs them at debug severity. The
 * masking side copies its input into a new string, leaving out query strings or writing stars over
 * values, for header lines, free text and libcurl's information texts. Neither side calls the
 * other, so text has to be masked before its bytes are handed to the dump.
 */
#include "verbose.h"

#include "utils/log.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace nuvex::curl::aux {
namespace {

// HTTP header names ignore case, and HTTP/2 sends them in lower case, so "set-cookie" has to match
// "Set-Cookie". Folding only A to Z keeps the result independent of the locale.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Header values that carry credentials, tokens or sessions.
constexpr std::string_view kSecretHeaders[] = {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie",
                                               "X-ORVO-Token"};
// Header values that are URLs.
constexpr std::string_view kUrlHeaders[] = {"Location", "Content-Location", "Referer"};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
    for (auto candidate : names) {
        if (iequals(name, candidate)) return true;
    }
    return false;
}

bool urlEnds(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\'' || c == '"' || c == '>';
}

std::string sizeRecord(const char* label, std::size_t size) {
    char text[64];
    // The precision pads the count with zeros to ten digits, so 10 becomes "0000000010". A long
    // label is cut, since snprintf writes at most 63 characters and the terminator.
    std::snprintf(text, sizeof text, "%s, %10.10ld bytes", label, static_cast<long>(size));
    return text;
}

}  // namespace

std::vector<std::string> verboseRecords(const char* label, const unsigned char* data, std::size_t size) {
    std::vector<std::string> records;
    records.push_back(sizeRecord(label, size));
    char text[32];
    constexpr std::size_t kWidth = 32;
    for (std::size_t offset = 0; offset < size; offset += kWidth) {
        std::snprintf(text, sizeof text, "%4.4lx: ", static_cast<unsigned long>(offset));
        records.emplace_back(text);
        std::string line;
        // Runs over all 32 slots even for a short last block. A byte takes three characters and a
        // missing one four, so a block of 10 bytes has 10 * 3 + 22 * 4 = 118 characters before its
        // text part.
        for (std::size_t i = 0; i < kWidth; ++i) {
            if (offset + i < size) {
                std::snprintf(text, sizeof text, "%02x ", data[offset + i]);
                line += text;
            } else {
                line += "    ";
            }
        }
        for (std::size_t i = 0; i < kWidth && offset + i < size; ++i) {
            const unsigned char c = data[offset + i];
            line += c >= 0x20 && c < 0x80 ? static_cast<char>(c) : '.';
        }
        records.push_back(std::move(line));
    }
    return records;
}

void curlVerbose(const char* label, const unsigned char* data, std::size_t size) {
    for (const auto& record : verboseRecords(label, data, size)) ORVO_LOG(debug) << record;
}

void curlVerboseSize(const char* label, std::size_t size) {
    ORVO_LOG(debug) << sizeRecord(label, size);
}

std::string withoutQueryStrings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t scheme = text.find("://", at);
        if (scheme == std::string_view::npos) break;
        std::size_t end = scheme + 3;
        while (end < text.size() && !urlEnds(text[end])) ++end;
        const std::string_view url = text.substr(at, end - at);
        const std::size_t query = url.find('?', scheme - at);
        out.append(query == std::string_view::npos ? url : url.substr(0, query));
        at = end;
    }
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

std::string maskInfoText(std::string_view text, bool keepQueries) {
    std::string out = keepQueries ? std::string(text) : withoutQueryStrings(text);
    // "Server auth using Basic with user 'alice'", and the proxy's alike.
    static constexpr std::string_view kUser = "user '";
    for (std::size_t at = out.find(kUser); at != std::string::npos; at = out.find(kUser, at)) {
        const std::size_t start = at + kUser.size();
        const std::size_t end = out.find('\'', start);
        if (end == std::string::npos) break;
        // The stars take as many characters as the name, so `end` still points at the closing
        // quote and the search can go on from there: 'alice' becomes '*****'.
        out.replace(start, end - start, end - start, '*');
        at = end;
    }
    return out;
}

std::string maskHeaderLines(const char* data, std::size_t size, bool keepQueries) {
    const std::string_view text(data, size);
    std::string out;
    out.reserve(size);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline still counts as a line.
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(start, end - start);
        start = end;
        // The line end is kept as it came.
        std::size_t bodyEnd = line.size();
        while (bodyEnd > 0 && (line[bodyEnd - 1] == '\n' || line[bodyEnd - 1] == '\r')) --bodyEnd;
        const std::string_view lineEnd = line.substr(bodyEnd);
        line = line.substr(0, bodyEnd);

        const std::size_t colon = line.find(':');
        const std::size_t space = line.find(' ');
        if (colon == std::string_view::npos || (space != std::string_view::npos && space < colon)) {
            // A request line ("GET /path?query HTTP/1.1") or a status line.
            if (!keepQueries && space != std::string_view::npos) {
                // In "GET /a?b=1 HTTP/1.1" the first space is at 3, the '?' at 6 and the target's
                // end at 10, which leaves "GET /a HTTP/1.1". A '?' after the target is not a query
                // and stays.
                const std::size_t targetEnd = std::min(line.find(' ', space + 1), line.size());
                const std::size_t query = line.find('?', space + 1);
                if (query < targetEnd) {
                    out.append(line.substr(0, query));
                    out.append(line.substr(targetEnd));
                    out.append(lineEnd);
                    continue;
                }
            }
            out.append(line);
            out.append(lineEnd);
            continue;
        }
        const std::string_view name = line.substr(0, colon);
        std::size_t valueStart = colon + 1;
        if (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
        out.append(line.substr(0, valueStart));
        const std::string_view value = line.substr(valueStart);
        if (isOneOf(name, kSecretHeaders)) {
            // One star for each character, so the masked line is as long as the one that was
            // traced.
            out.append(value.size(), '*');
        } else if (!keepQueries && isOneOf(name, kUrlHeaders)) {
            // Without a '?' find returns npos, and substr then takes the whole value.
            out.append(value.substr(0, value.find('?')));
        } else {
            out.append(value);
        }
        out.append(lineEnd);
    }
    return out;
}

}  // namespace nuvex::curl::aux
