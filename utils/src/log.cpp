#include "utils/log.h"

#include <cstring>
#include <unordered_map>

namespace nuvex::orvo {

std::string qualifiedFunctionName(std::string_view pretty) {
    // Drop what follows the parameter list: " [with T = ...]" and the
    // qualifiers const, volatile, noexcept, & and &&.
    std::string_view rest = pretty;
    for (bool changed = true; changed;) {
        changed = false;
        while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
        if (!rest.empty() && rest.back() == ']') {
            const std::size_t open = rest.rfind(" [with ");
            if (open != std::string_view::npos) {
                rest = rest.substr(0, open);
                changed = true;
                continue;
            }
        }
        for (std::string_view q : {"const", "volatile", "noexcept", "&&", "&"}) {
            if (rest.size() > q.size() && rest.substr(rest.size() - q.size()) == q &&
                (q[0] == '&' || rest[rest.size() - q.size() - 1] == ' ' ||
                 rest[rest.size() - q.size() - 1] == ')')) {
                rest.remove_suffix(q.size());
                changed = true;
                break;
            }
        }
    }
    // The parameter list is the bracket group that ends the text; a lambda's
    // own name ("...::<lambda(int)>") has none and stays whole.
    std::size_t end = rest.size();
    if (!rest.empty() && rest.back() == ')') {
        int depth = 0;
        for (std::size_t i = rest.size(); i-- > 0;) {
            if (rest[i] == ')')
                ++depth;
            else if (rest[i] == '(' && --depth == 0) {
                end = i;
                break;
            }
        }
    }
    const std::string_view head = rest.substr(0, end);
    // The return type ends at the last space outside any brackets.
    std::size_t start = 0;
    int depth = 0;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        if (c == '<' || c == '(' || c == '[' || c == '{')
            ++depth;
        else if (c == '>' || c == ')' || c == ']' || c == '}')
            --depth;
        else if (c == ' ' && depth == 0)
            start = i + 1;
    }
    return std::string(head.substr(start));
}

namespace {

// Each statement's function text is cut down to its name once per thread
// instead of once per record. Keyed by the text's address; the text itself is
// kept and compared, so that a library unloaded and another loaded at the
// same address cannot be given a stale name.
struct CachedFunctionName {
    std::string pretty;
    std::string name;
};
constexpr std::size_t kCachedFunctionNames = 4096;

// A thread's cache goes with the thread; the main thread's before the
// destructors of static objects, which may still log (a run-time stopped at
// exit). Those records cut their name without it.
struct FunctionNameCache {
    std::unordered_map<const char*, CachedFunctionName> names;
    static thread_local bool gone;
    ~FunctionNameCache() { gone = true; }
};
thread_local bool FunctionNameCache::gone = false;

std::string cachedQualifiedFunctionName(const char* pretty) {
    if (FunctionNameCache::gone) return qualifiedFunctionName(pretty);
    thread_local FunctionNameCache cache;
    auto& names = cache.names;
    auto it = names.find(pretty);
    if (it != names.end() && std::strcmp(it->second.pretty.c_str(), pretty) == 0) return it->second.name;
    if (it == names.end() && names.size() >= kCachedFunctionNames) names.clear();
    auto& entry = names[pretty];
    entry.pretty = pretty;
    entry.name = qualifiedFunctionName(pretty);
    return entry.name;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const LogLocation& location) {
    return out << '(' << location.file << ':' << location.line << "): ["
               << cachedQualifiedFunctionName(location.function) << "]: ";
}

}  // namespace nuvex::orvo
