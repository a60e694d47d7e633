// Xerces text as a string view: the canonicalisers' common reading of it.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <string_view>

namespace nuvex::orvo::xmldsig {

// A null pointer, as Xerces gives for a missing name or URI, reads as empty.
inline std::u16string_view view(const XMLCh* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace nuvex::orvo::xmldsig
