// Overwriting texts that held secrets, in place.
#pragma once

#include <QString>
#include <string>

namespace nuvex::orvo::client {

// Overwrites the UTF-16 code units of `text` with random bytes 1..255; a
// buffer shared with other texts is first made the text's own.
void wipeText(QString& text);
void wipeBytes(std::string& bytes);

}  // namespace nuvex::orvo::client
