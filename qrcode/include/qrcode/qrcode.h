// QR codes as SVG text: the symbol is computed by qrcodegen, drawn here as
// one path of unit squares over a white background.
#pragma once

#include "utils/error_category.h"

#include <cstddef>
#include <string>

namespace qrcodegen {
class QrCode;
}

namespace nuvex::orvo::qrcode {

enum class Error {
    InvalidArgument = 1,
    DomainError = 2,
    InternalError = 3,
};
ORVO_DECLARE_ERROR_CATEGORY(Error)

// Error-correction levels, in the library's order.
enum class Ecc { Low = 0, Medium, Quartile, High };

// Encodes `length` bytes in byte mode (smallest version in the range, mask
// chosen automatically, level boosted) and writes the symbol as SVG with
// `border` blank modules around it. Throws Exception of the "qrcode"
// category whose text is the encoder's text, ": " and the code's message.
std::string makeSvg(const char* data, std::size_t length, Ecc ecl, int minVersion, int maxVersion,
                    int border);

// The SVG text of an encoded symbol (pure ASCII, lines end with '\n').
std::string toSvgString(const qrcodegen::QrCode& code, int border);

}  // namespace nuvex::orvo::qrcode

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::qrcode::Error)
