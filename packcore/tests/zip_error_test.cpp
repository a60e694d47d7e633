/*
 * Pins the number and text of the ZIP error codes, since callers may compare or log either.
 */
#include "packcore/zip_error.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

namespace nuvex::orvo::zip {
namespace {

TEST(ZipErrorCategory, EveryCodeHasItsText) {
    const struct {
        Error code;
        int value;
        const char* text;
    } cases[] = {
        {Error::DeflateFailed, 1, "deflate failed"},     {Error::InflateFailed, 2, "inflate failed"},
        {Error::ArchiveTooBig, 3, "archive too big"},    {Error::FileTooBig, 4, "file too big"},
        {Error::AlreadyFinished, 5, "already finished"}, {Error::InvalidFormat, 6, "invalid format"},
        {Error::FileNotFound, 7, "file not found"},      {Error::ReadFailed, 8, "read failed"},
    };
    for (const auto& c : cases) {
        // Compiles only while Error converts implicitly to std::error_code.
        const std::error_code ec = c.code;
        EXPECT_EQ(ec.value(), c.value);
        // Categories are compared by address, so there must be a single instance.
        EXPECT_EQ(&ec.category(), &errorCategory());
        EXPECT_EQ(ec.message(), c.text) << c.value;
    }
    EXPECT_STREQ(errorCategory().name(), "zip");
    // 0 and 9 lie just outside the range 1 to 8; such values must still give a text.
    for (int unknown : {0, 9, -1, 1000})
        EXPECT_EQ(errorCategory().message(unknown), "unknown error") << unknown;
}

}  // namespace
}  // namespace nuvex::orvo::zip
