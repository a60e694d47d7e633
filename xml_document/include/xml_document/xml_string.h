// The one conversion between the XML libraries' strings (XMLCh, which is
// char16_t: UTF-16, null-terminated, a null pointer for "no string") and the
// system's UTF-8 text. Every module that talks to Xerces-C, Xalan-C or
// XML-Security-C converts here.
#pragma once

#include "utils/text.h"

#include <xercesc/util/XercesDefs.hpp>

#include <string>
#include <string_view>

namespace nuvex::orvo::xml {

// A DOM string as UTF-8; a null string gives "".
inline std::string toUtf8(const XMLCh* text) {
    return text == nullptr ? std::string() : ::nuvex::orvo::toUtf8(std::u16string_view(text));
}

// A DOM string as UTF-16; a null string gives "".
inline std::u16string toU16(const XMLCh* text) {
    return text == nullptr ? std::u16string() : std::u16string(text);
}

// UTF-8 text held as the null-terminated UTF-16 string the XML libraries take.
class XString {
public:
    explicit XString(std::string_view text) : text_(fromUtf8(text)) {}
    const XMLCh* c_str() const { return text_.c_str(); }
    const std::u16string& str() const { return text_; }

private:
    std::u16string text_;
};

}  // namespace nuvex::orvo::xml
