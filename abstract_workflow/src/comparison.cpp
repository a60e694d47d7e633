/*
 * Equality and ordering for type-erased values. Both comparisons first look for a type that the
 * two sides share, then fall back to comparing them as 64-bit integers, and answer false when that
 * conversion fails for either side. Date-times go through storedCount, so special values get a
 * fixed place in the order.
 */
#include "abstract_workflow/comparison_actions.h"
#include "abstract_workflow/shared_bytes.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <limits>

namespace nuvex::orvo::abstract_workflow {
namespace {

using boost::gregorian::date;
using boost::posix_time::ptime;

// The count a date-time is stored as: the special values sit at the ends of
// the range (not-a-date-time just below +infinity), as Boost stores them, so
// that they order as stored instead of Boost's "unordered" not-a-date-time.
std::int64_t storedCount(const ptime& time) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    if (time.is_neg_infinity()) return std::numeric_limits<std::int64_t>::min();
    if (time.is_pos_infinity()) return kMax;
    if (time.is_not_a_date_time()) return kMax - 1;
    // The cast comes before the multiplication because the product needs 64 bits: day number
    // 2,460,000 times 86,400 is already 212,544,000,000 seconds, before scaling to ticks.
    return static_cast<std::int64_t>(time.date().day_number()) * 86400 *
               boost::posix_time::time_duration::ticks_per_second() +
           time.time_of_day().ticks();
}

template <class T>
const T* both(const std::any& a, const std::any& b, const T*& second) {
    // Both sides must hold exactly T. The out-parameter is written even when the result is null,
    // so callers may read it only after a non-null result.
    const T* first = std::any_cast<T>(&a);
    second = std::any_cast<T>(&b);
    return first && second ? first : nullptr;
}

}  // namespace

bool anyEqual(const std::any& a, const std::any& b) {
    if (const std::string * y; const auto* x = both<std::string>(a, b, y)) return *x == *y;
    if (const bool* y; const auto* x = both<bool>(a, b, y)) return *x == *y;
    if (const date * y; const auto* x = both<date>(a, b, y)) return x->day_number() == y->day_number();
    if (const ptime * y; const auto* x = both<ptime>(a, b, y)) return storedCount(*x) == storedCount(*y);
    // Compares the contents, so two separate buffers with the same bytes are equal.
    if (const auto* x = heldBytes(a), *y = heldBytes(b); x && y) return *x == *y;
    auto x = integerFromAny<std::int64_t>(a);
    auto y = integerFromAny<std::int64_t>(b);
    return x.valid && y.valid && x.value == y.value;
}

// False means either "not less" or "not comparable", so a false result does not prove that a >= b.
// Strings order byte by byte: "10" is less than "9", while the integers 10 and 9 compare the other
// way.
bool anyLess(const std::any& a, const std::any& b) {
    if (const std::string * y; const auto* x = both<std::string>(a, b, y)) return *x < *y;
    if (const date * y; const auto* x = both<date>(a, b, y)) return x->day_number() < y->day_number();
    if (const ptime * y; const auto* x = both<ptime>(a, b, y)) return storedCount(*x) < storedCount(*y);
    auto x = integerFromAny<std::int64_t>(a);
    auto y = integerFromAny<std::int64_t>(b);
    return x.valid && y.valid && x.value < y.value;
}

}  // namespace nuvex::orvo::abstract_workflow
