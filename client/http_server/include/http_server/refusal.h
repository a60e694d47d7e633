// Refusal: a request answered with an error instead of being served (a
// malformed head, a limit passed, no route, no token), in the error model
// of the system's clients.
//
// Its reply carries the three error headers the clients read
// ("X-ORVO-Error-Code", "X-ORVO-Error-Category", "X-ORVO-Error-Message"),
// the headers its status calls for ("Allow" of a 405, for one) and the
// reason as a short text body, so that a person at a terminal reads the
// cause as well as a program does.
#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace nuvex::orvo::client::http_server {

// Header lines in the order written; a name may occur more than once.
using HeaderLines = std::vector<std::pair<std::string, std::string>>;

struct Refusal {
    Refusal(unsigned status, std::string reason, HeaderLines headers = {}, std::error_code error = {})
        : status(status), reason(std::move(reason)), headers(std::move(headers)), error(error) {}

    unsigned status = 0;
    // What was wrong, in a few words, none of them taken from the request
    // unchecked: it goes into a header.
    std::string reason;
    HeaderLines headers;
    // The error the clients know it by; none: the status itself in the
    // category "http", as a client reports a bare status.
    std::error_code error;
};

// The three error headers of `refusal`: the code, the category's name and
// the category's text for the code followed by ": " and the reason, in one
// line of bounded length.
HeaderLines errorHeaders(const Refusal& refusal);

// `text` as a header value: control characters become spaces and a long
// text is cut, so that a value stays one readable line.
std::string headerValue(std::string text);

}  // namespace nuvex::orvo::client::http_server
