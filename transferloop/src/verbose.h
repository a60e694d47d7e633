// The verbose trace of a transfer, as records of the process log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::curl::aux {

// The records of one block of traced bytes: the label with the byte count,
// then per 32 bytes an offset record and a record of hexadecimal columns
// followed by the bytes as characters.
std::vector<std::string> verboseRecords(const char* label, const unsigned char* data, std::size_t size);

// Writes those records to the log at debug severity.
void curlVerbose(const char* label, const unsigned char* data, std::size_t size);

// Only the record of the label and the byte count.
void curlVerboseSize(const char* label, std::size_t size);

// Header lines of either direction with the values of the headers that carry
// credentials, tokens or sessions (Authorization, Proxy-Authorization,
// Cookie, Set-Cookie, X-ORVO-Token) replaced by "*" characters. Without
// `keepQueries` the query strings of the request line's target and of
// Location, Content-Location and Referer values are dropped as well.
std::string maskHeaderLines(const char* data, std::size_t size, bool keepQueries);

// A text with the query string of every URL in it ("scheme://...?query")
// dropped; a URL ends at white space or a quote.
std::string withoutQueryStrings(std::string_view text);

// One of libcurl's information texts as the trace shows it: the user name
// it names ("... with user 'alice'") masked, and without `keepQueries` the
// query strings dropped.
std::string maskInfoText(std::string_view text, bool keepQueries);

}  // namespace nuvex::curl::aux
