#include "user_info.h"

namespace nuvex::orvo::pbrpc {

std::string withoutUserInfo(std::string_view text) {
    static constexpr std::string_view kSchemeEnd = "://";
    static constexpr std::string_view kAuthorityEnd = "/?# \t\r\n";
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t scheme = text.find(kSchemeEnd, pos);
        if (scheme == std::string_view::npos) break;
        const std::size_t start = scheme + kSchemeEnd.size();
        std::size_t end = text.find_first_of(kAuthorityEnd, start);
        if (end == std::string_view::npos) end = text.size();
        out.append(text.substr(pos, start - pos));
        const std::string_view authority = text.substr(start, end - start);
        const std::size_t at = authority.rfind('@');
        out.append(at == std::string_view::npos ? authority : authority.substr(at + 1));
        pos = end;
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace nuvex::orvo::pbrpc
