/*
 * Length, lower-casing and substring for UTF-8 text. The first two work on UTF-16 units, while
 * substringOf counts bytes: a Cyrillic letter is one unit of length but takes two positions there.
 */
#include "abstract_workflow/string_actions.h"

#include "utils/text.h"

#include <unicode/uchar.h>

#include <stdexcept>

namespace nuvex::orvo::abstract_workflow {

unsigned utf16Length(const std::string& text) {
    return static_cast<unsigned>(fromUtf8(text).size());
}

std::string lowerText(const std::string& text) {
    auto wide = fromUtf8(text);
    for (auto& unit : wide) {
        if (unit < 0x100) {
            // The classic locale lowers only ASCII below U+0100.
            if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
        } else if (unit < 0xD800 || unit > 0xDFFF) {
            // Surrogate halves were skipped above, and a lower form beyond U+FFFF is dropped,
            // since one unit can't hold it.
            const UChar32 lowered = u_tolower(static_cast<UChar32>(unit));
            if (lowered <= 0xFFFF) unit = static_cast<char16_t>(lowered);
        }
    }
    return toUtf8(wide);
}

std::string substringOf(const std::string& text, unsigned pos, unsigned length) {
    if (pos > text.size()) throw std::out_of_range("invalid string position");
    return text.substr(pos, length);
}

}  // namespace nuvex::orvo::abstract_workflow
