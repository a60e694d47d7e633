// The verbose trace of a transfer, as records of the process log.
#pragma once

#include <cstddef>
#include <string>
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

// Outgoing header lines with the values of credential headers (Authorization,
// Proxy-Authorization, X-ORVO-Token) replaced by "*" characters.
std::string maskSecretHeaders(const char* data, std::size_t size);

}  // namespace nuvex::curl::aux
