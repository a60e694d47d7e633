// UTF-8 text held as the null-terminated UTF-16 string the XML libraries take.
#pragma once

#include "utils/text.h"

#include <xercesc/util/XercesDefs.hpp>

#include <string>
#include <string_view>

namespace nuvex::orvo::xml {

class XString {
public:
    explicit XString(std::string_view text) : text_(fromUtf8(text)) {}
    const XMLCh* c_str() const { return text_.c_str(); }
    const std::u16string& str() const { return text_; }

private:
    std::u16string text_;
};

}  // namespace nuvex::orvo::xml
