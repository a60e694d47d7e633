#include "qrcode/qrcode.h"

#include "utils/exception.h"

#include <qrcodegen/qrcodegen.hpp>

#include <climits>
#include <stdexcept>
#include <vector>

namespace nuvex::orvo::qrcode {

namespace {
const ErrorTable kMessages{
    {1, "invalid argument"},
    {2, "domain error"},
    {3, "internal error"},
};
}  // namespace

ORVO_DEFINE_ERROR_CATEGORY(Error, "qrcode", kMessages)

std::string toSvgString(const qrcodegen::QrCode& code, int border) {
    if (border < 0) throw std::domain_error("Border must be non-negative");
    if (border > INT_MAX / 2 || border * 2 > INT_MAX - code.getSize())
        throw std::overflow_error("Border too large");
    const int n = code.getSize();
    const std::string side = std::to_string(n + border * 2);
    std::string svg;
    svg.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * 8 + 400);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg +=
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" viewBox=\"0 0 " + side + " " + side +
           "\" stroke=\"none\">\n";
    svg += "\t<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n";
    svg += "\t<path d=\"";
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (!code.getModule(x, y)) continue;
            if (x != 0 || y != 0) svg += ' ';
            svg += 'M';
            svg += std::to_string(x + border);
            svg += ',';
            svg += std::to_string(y + border);
            svg += "h1v1h-1z";
        }
    }
    svg += "\" fill=\"#000000\"/>\n";
    svg += "</svg>\n";
    return svg;
}

std::string makeSvg(const char* data, std::size_t length, Ecc ecl, int minVersion, int maxVersion,
                    int border) {
    try {
        const std::vector<std::uint8_t> bytes(data, data + length);
        const std::vector<qrcodegen::QrSegment> segments{qrcodegen::QrSegment::makeBytes(bytes)};
        const auto code = qrcodegen::QrCode::encodeSegments(
            segments, static_cast<qrcodegen::QrCode::Ecc>(ecl), minVersion, maxVersion, -1, true);
        return toSvgString(code, border);
    } catch (const std::invalid_argument& e) {
        ORVO_THROW(Exception(Error::InvalidArgument, e.what()));
    } catch (const std::domain_error& e) {
        ORVO_THROW(Exception(Error::DomainError, e.what()));
    } catch (const std::exception& e) {
        ORVO_THROW(Exception(Error::InternalError, e.what()));
    }
}

}  // namespace nuvex::orvo::qrcode
