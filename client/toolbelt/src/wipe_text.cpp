/*
 * Both functions hand the text's own storage and its size in bytes to wipeWithRandomBytes; lengths
 * stay unchanged.
 */
#include "wipe_text.h"

#include "utils/wipe.h"

namespace nuvex::orvo::client {

void wipeText(QString& text) {
    if (!text.isEmpty()) {
        wipeWithRandomBytes(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
}

void wipeBytes(std::string& bytes) {
    wipeWithRandomBytes(bytes.data(), bytes.size());
}

}  // namespace nuvex::orvo::client
