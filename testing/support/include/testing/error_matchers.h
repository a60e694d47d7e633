// GoogleTest helpers that check a specific error, never just "it threw".
//
//   EXPECT_THAT([&] { fromBase64Fast("!"); },
//               ThrowsError(utilsCategory(), UtilsError::InvalidBase64));
//
// The category is matched as the object itself, so a test also fails when a
// process holds two copies of a category. The code is the category's error
// enumeration; categories that have none (the provider's "crypto" codes,
// HTTP statuses, errno values) take their plain numbers.
#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <system_error>
#include <type_traits>

namespace nuvex::orvo::testing {

namespace detail {

class ThrowsErrorMatcher {
public:
    ThrowsErrorMatcher(const std::error_category& category, int code) : category_(&category), code_(code) {}

    template <class F>
    bool MatchAndExplain(const F& f, ::testing::MatchResultListener* listener) const {
        try {
            f();
        } catch (const std::system_error& e) {
            return explain(e.code(), e.what(), listener);
        } catch (const std::exception& e) {
            *listener << "threw a non-system error: " << e.what();
            return false;
        }
        *listener << "did not throw";
        return false;
    }

    void DescribeTo(std::ostream* os) const;
    void DescribeNegationTo(std::ostream* os) const;

private:
    bool explain(const std::error_code& ec, const char* what, ::testing::MatchResultListener* listener) const;

    const std::error_category* category_;
    int code_;
};

// Reports a test failure when `code`, an enumeration of some category, is
// paired with another category: such a matcher could never match.
void checkPairing(const std::error_category& category, const std::error_code& code);

}  // namespace detail

// Matches a callable that throws a std::system_error (Exception included)
// whose category is `category` and whose code is `code`.
template <class E>
::testing::PolymorphicMatcher<detail::ThrowsErrorMatcher> ThrowsError(const std::error_category& category,
                                                                      E code) {
    static_assert(std::is_enum_v<E> || std::is_integral_v<E>,
                  "ThrowsError takes an error enumeration or a number");
    if constexpr (std::is_error_code_enum_v<E>) {
        detail::checkPairing(category, make_error_code(code));
    }
    return ::testing::MakePolymorphicMatcher(detail::ThrowsErrorMatcher(category, static_cast<int>(code)));
}

}  // namespace nuvex::orvo::testing
