// Whether a text may name an element or an attribute of a document that the
// XML layer writes. Safe to call from any thread.
#pragma once

#include <string_view>

namespace nuvex::orvo::xml {

// The Name production of XML 1.0 over `name` (UTF-8): what createElement
// accepts. The empty text is no name.
bool isXmlName(std::string_view name);

}  // namespace nuvex::orvo::xml
