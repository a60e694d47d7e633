/*
 * Checks the error layer from both ends: the texts and names that the error categories give, and
 * what an Exception still carries once it has been copied, thrown and caught. The throwing tests
 * go through ORVO_THROW or readFile(), which attach the source location that throwFile(),
 * throwLine() and throwFunction() read back. The last test turns to the ThrowsError matcher and
 * expects it to reject near misses as well as accept the right pair.
 */
#include "testing/error_matchers.h"
#include "utils/exception.h"
#include "utils/file.h"
#include "utils/system_category.h"
#include "utils/utils_error.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <exception>

namespace nuvex::orvo {
namespace {

const char* kBase64Text = "Неверные данные в формате Base64";

TEST(ErrorCategory, UnknownCodeFallsBack) {
    EXPECT_EQ(utilsCategory().message(0), "Неизвестная ошибка с кодом 0");
    EXPECT_EQ(utilsCategory().message(-5), "Неизвестная ошибка с кодом -5");
    EXPECT_EQ(utilsCategory().message(6), kBase64Text);
    EXPECT_STREQ(utilsCategory().name(), "utils");
}

TEST(Exception, WhatCombinesMessageAndCategoryText) {
    EXPECT_EQ(std::string(Exception(UtilsError::InvalidBase64).what()), kBase64Text);
    EXPECT_EQ(std::string(Exception(UtilsError::InvalidBase64, "abc").what()),
              std::string("abc: ") + kBase64Text);
    // An empty message counts as none, so no ": " is put before the category's text.
    EXPECT_EQ(std::string(Exception(UtilsError::InvalidBase64, "").what()), kBase64Text);
    // An error_code is equal only if both value and category are, so this fixes InvalidBase64 at 6
    // in the utils category.
    EXPECT_EQ(Exception(6, utilsCategory()).code(), make_error_code(UtilsError::InvalidBase64));
}

TEST(Exception, CopiesShareDetailsAndLocationSurvivesExceptionPtr) {
    std::exception_ptr ptr;
    try {
        ORVO_THROW(Exception(UtilsError::FileSystem) << SpecificErrorMessage("a.txt"));
    } catch (const Exception& e) {
        const Exception copy = e;  // NOLINT: the copy is the point
        ASSERT_NE(specificErrorMessage(copy), nullptr);
        EXPECT_EQ(*specificErrorMessage(copy), "a.txt");
        // The pointers are compared, not the strings: a copy refers to the same stored detail as
        // its source.
        EXPECT_EQ(specificErrorMessage(copy), specificErrorMessage(e));
        // The exception_ptr keeps the exception alive after this handler ends, so the second try
        // block can inspect it when both e and copy are gone.
        ptr = std::current_exception();
    }
    try {
        std::rethrow_exception(ptr);
    } catch (const Exception& e) {
        EXPECT_EQ(e.code().value(), 3);
        EXPECT_STREQ(e.code().category().name(), "utils");
        // The TEST macro puts the body into a method named TestBody, which is the function the
        // throw is in.
        EXPECT_NE(std::string(throwFunction(e)).find("TestBody"), std::string::npos);
        EXPECT_GT(throwLine(e), 0);
        EXPECT_EQ(*specificErrorMessage(e), "a.txt");
    }
    EXPECT_EQ(specificErrorMessage(Exception(UtilsError::FileSystem)), nullptr);
}

TEST(Exception, LocationsReadFromTheCheckoutsRoot) {
    // The same text from every clone, whichever compiled the object: a
    // library's throw site and a test's own.
    try {
        (void)readFile("/nonexistent/orvo/a.txt");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(throwFile(e), "utils/src/file.cpp");
    }
    try {
        ORVO_THROW(Exception(UtilsError::FileSystem));
    } catch (const Exception& e) {
        EXPECT_STREQ(throwFile(e), "utils/tests/error_test.cpp");
    }
    EXPECT_STREQ(__FILE__, "utils/tests/error_test.cpp");  // what log records name
}

TEST(Exception, SecondDetailOfATagReplacesTheFirst) {
    Exception e(UtilsError::FileSystem);
    e << SpecificErrorMessage("one") << SpecificErrorMessage("two");
    EXPECT_EQ(*specificErrorMessage(e), "two");
}

TEST(SystemCategories, NamesAndTexts) {
    EXPECT_STREQ(win32Category().name(), "win32");
    EXPECT_STREQ(cryptoCategory().name(), "crypto");
    EXPECT_FALSE(win32Category().message(ENOENT).empty());
    // A code without a text gives an empty string here, unlike utilsCategory(), which falls back
    // to a sentence with the number.
    EXPECT_EQ(win32Category().message(987654), "");
    EXPECT_EQ(std::string(Exception(987654, win32Category()).what()), "");
    EXPECT_FALSE(cryptoCategory().message(crypto_codes::kInvalidPassword).empty());
    EXPECT_FALSE(cryptoCategory().message(crypto_codes::kUnknownAlgorithm).empty());
    EXPECT_EQ(cryptoCategory().message(12345), "");
}

TEST(ThrowsErrorMatcher, MatchesCategoryAndCode) {
    auto thrower = [] { ORVO_THROW(Exception(EACCES, win32Category())); };
    EXPECT_THAT(thrower, testing::ThrowsError(win32Category(), EACCES));
    // The number is the same and only the category differs, so matching on the value alone would
    // fail here.
    EXPECT_THAT(thrower, ::testing::Not(testing::ThrowsError(utilsCategory(), EACCES)));
    EXPECT_THAT([] {}, ::testing::Not(testing::ThrowsError(win32Category(), EACCES)));

    // A second object of the same name is another category: two copies of a
    // category in one process must show in the tests.
    aux::Win32ErrorCategory copy;
    // std::error_category compares by address, so copy differs from win32Category() although name
    // and code agree.
    EXPECT_THAT([&] { ORVO_THROW(Exception(EACCES, copy)); },
                ::testing::Not(testing::ThrowsError(win32Category(), EACCES)));

    auto base64 = [] { ORVO_THROW(Exception(UtilsError::InvalidBase64)); };
    EXPECT_THAT(base64, testing::ThrowsError(utilsCategory(), UtilsError::InvalidBase64));
    EXPECT_THAT(base64, ::testing::Not(testing::ThrowsError(utilsCategory(), UtilsError::OpenSsl)));
    // No callable is run: building the matcher from a mismatched category and enumeration has to
    // report the failure itself.
    EXPECT_NONFATAL_FAILURE(testing::ThrowsError(win32Category(), UtilsError::InvalidBase64),
                            "pairs the category win32 with an enumeration of utils");
}

}  // namespace
}  // namespace nuvex::orvo
