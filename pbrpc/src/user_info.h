// Removes the user:password part of URLs before they reach error details.
#pragma once

#include <string>
#include <string_view>

namespace nuvex::orvo::pbrpc {

// `text` with the user information ("user:password@") of every URL in it
// removed: after each "://", up to the last "@" before the end of the
// authority (the first "/", "?", "#" or white space). Text without such a
// part comes back unchanged.
std::string withoutUserInfo(std::string_view text);

}  // namespace nuvex::orvo::pbrpc
