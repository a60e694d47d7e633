#include "verbose.h"

#include "utils/log.h"

#include <cstdio>
#include <string_view>

namespace nuvex::curl::aux {
namespace {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Header values that carry credentials or tokens.
constexpr std::string_view kSecretHeaders[] = {"Authorization", "Proxy-Authorization", "X-ORVO-Token"};

std::string sizeRecord(const char* label, std::size_t size) {
    char text[64];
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

std::string maskSecretHeaders(const char* data, std::size_t size) {
    std::string text(data, size);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::size_t colon = text.find(':', start);
        if (colon != std::string::npos && colon < end) {
            const std::string_view name(text.data() + start, colon - start);
            for (auto secret : kSecretHeaders) {
                if (!iequals(name, secret)) continue;
                std::size_t valueEnd = end;
                if (valueEnd > colon && text[valueEnd - 1] == '\r') --valueEnd;
                std::size_t i = colon + 1;
                if (i < valueEnd && text[i] == ' ') ++i;
                for (; i < valueEnd; ++i) text[i] = '*';
            }
        }
        start = end + 1;
    }
    return text;
}

}  // namespace nuvex::curl::aux
