#include "entry_path.h"

namespace nuvex::orvo::zip {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::optional<EntryPath> resolveEntryPath(std::string_view name) {
    if (name.empty() || isSeparator(name.front())) return std::nullopt;
    if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') return std::nullopt;
    if (name.find('\0') != std::string_view::npos) return std::nullopt;

    EntryPath path;
    path.folder = isSeparator(name.back());
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (path.components.empty()) return std::nullopt;
            path.components.pop_back();
        } else if (!part.empty() && part != ".") {
            path.components.emplace_back(part);
        }
        start = end + 1;
    }
    if (path.components.empty()) return std::nullopt;
    return path;
}

}  // namespace nuvex::orvo::zip
