#include "qrcode/qrcode.h"

#include "utils/exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

namespace nuvex::orvo::qrcode {
namespace {

int symbolSide(const std::string& svg) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(svg, m, std::regex("viewBox=\"0 0 (\\d+) (\\d+)\"")));
    return m.empty() ? -1 : std::stoi(m[1]);
}

// The side of the symbol that qrencode makes of the same bytes at level M.
int qrencodeSide(std::size_t length) {
    const std::string cmd =
        "head -c " + std::to_string(length) +
        " /dev/zero | tr '\\0' 'a' | qrencode -8 -l M -m 0 -t ASCII -o - 2>/dev/null | wc -l";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    int lines = -1;
    if (std::fscanf(pipe, "%d", &lines) != 1) lines = -1;
    pclose(pipe);
    return lines;
}

TEST(QrCode, AbcIsAVersionOneSymbolWithoutQuietZone) {
    const std::string svg = makeSvg("abc", 3, Ecc::Medium, 1, 40, 0);
    EXPECT_EQ(
        svg.rfind(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"",
            0),
        0u);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" viewBox=\"0 0 21 21\" "
                       "stroke=\"none\">\n\t<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n"
                       "\t<path d=\"M0,0h1v1h-1z M1,0h1v1h-1z M2,0h1v1h-1z"),
              std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 26), "\" fill=\"#000000\"/>\n</svg>\n");
}

TEST(QrCode, BorderShiftsModulesAndNegativeBorderIsADomainError) {
    const std::string svg = makeSvg("abc", 3, Ecc::Medium, 1, 40, 4);
    EXPECT_NE(svg.find("viewBox=\"0 0 29 29\""), std::string::npos);
    EXPECT_NE(svg.find("<path d=\"M4,4h1v1h-1z M5,4h1v1h-1z"), std::string::npos);
    try {
        makeSvg("abc", 3, Ecc::Medium, 1, 40, -1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), Error::DomainError);
        EXPECT_STREQ(e.what(), "Border must be non-negative: domain error");
    }
}

TEST(QrCode, LongestDataFitsVersionFortyAndOneMoreByteIsAnInternalError) {
    const std::string data(2332, 'a');
    EXPECT_EQ(symbolSide(makeSvg(data.data(), 2331, Ecc::Medium, 1, 40, 0)), 177);
    try {
        makeSvg(data.data(), 2332, Ecc::Medium, 1, 40, 0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), Error::InternalError);
        EXPECT_EQ(std::string(e.code().category().name()), "qrcode");
        EXPECT_TRUE(std::string(e.what()).ends_with(": internal error")) << e.what();
    }
}

TEST(QrCode, SizesMatchQrencodeAtVersionLimits) {
    if (std::system("command -v qrencode >/dev/null") != 0) GTEST_SKIP() << "qrencode is not installed";
    // Byte capacities at level M of versions 1, 2, 10, 27 and 40.
    for (std::size_t length : {14u, 15u, 26u, 27u, 213u, 214u, 1370u, 1371u, 2331u}) {
        const std::string data(length, 'a');
        EXPECT_EQ(symbolSide(makeSvg(data.data(), length, Ecc::Medium, 1, 40, 0)), qrencodeSide(length))
            << length << " bytes";
    }
}

}  // namespace
}  // namespace nuvex::orvo::qrcode
