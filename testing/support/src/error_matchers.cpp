/*
 * Holds the non-template half of the ThrowsError matcher: the texts for a failed expectation, the
 * comparison of the caught code, and the check made when a matcher is built.
 */
#include "testing/error_matchers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nuvex::orvo::testing::detail {

void ThrowsErrorMatcher::DescribeTo(std::ostream* os) const {
    *os << "throws " << category_->name() << " error " << code_ << " (" << category_->message(code_) << ")";
}

void ThrowsErrorMatcher::DescribeNegationTo(std::ostream* os) const {
    *os << "does not throw " << category_->name() << " error " << code_;
}

bool ThrowsErrorMatcher::explain(const std::error_code& ec, const char* what,
                                 ::testing::MatchResultListener* listener) const {
    *listener << "threw " << ec.category().name() << " " << ec.value() << " (" << what << ")";
    // Categories compare by identity, so equal names on unequal objects mean two copies; without
    // this note both sides of the failure would read alike.
    if (ec.category() != *category_ && std::strcmp(ec.category().name(), category_->name()) == 0)
        *listener << ", from another copy of the category";
    return ec.category() == *category_ && ec.value() == code_;
}

void checkPairing(const std::error_category& category, const std::error_code& code) {
    // Records a failure without throwing, so the matcher is still built.
    if (code.category() != category)
        ADD_FAILURE() << "ThrowsError pairs the category " << category.name() << " with an enumeration of "
                      << code.category().name();
}

}  // namespace nuvex::orvo::testing::detail
