/*
 * Checks how a value held in a std::any becomes a typed argument and how it becomes text, and that
 * a shared byte buffer behaves like a plain one in both and in comparisons. The expectations pin
 * the failures as closely as the results: error code, Boost exception type and detail text. The
 * buffer tests compare data addresses and count deleter runs, which tells a moved buffer from a
 * copied or a shared one.
 */
#include "abstract_workflow/any_conversion.h"

#include "abstract_workflow/comparison_actions.h"
#include "abstract_workflow/shared_bytes.h"
#include "testing/error_matchers.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace nuvex::orvo::abstract_workflow {
namespace {

using ::nuvex::orvo::testing::ThrowsError;

std::string detailOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        const auto* detail = specificErrorMessage(e);
        return detail ? *detail : "<none>";
    }
    return "<no throw>";
}

TEST(ConvertAnyTest, Text) {
    EXPECT_EQ(convertAny<std::string>(std::any(std::string("a"))), "a");
    EXPECT_EQ(convertAny<std::string>(std::any(std::string_view("b"))), "b");
    EXPECT_EQ(detailOf([] { convertAny<std::string>(std::any()); }), "value.type=void");
    // A number is not rendered when text is asked for: the int is refused, and the detail names
    // the held type.
    EXPECT_EQ(detailOf([] { convertAny<std::string>(std::any(1)); }), "value.type=int");
    EXPECT_EQ(convertAny<std::vector<char>>(std::any(std::string("ab"))), (std::vector<char>{'a', 'b'}));
}

// Text is parsed strictly, apart from empty text, which counts as 0: a leading plus is accepted, a
// leading blank is not. Held integers convert by value with a range check, and a floating-point
// value is refused by its type instead of being truncated.
TEST(ConvertAnyTest, SignedIntegers) {
    EXPECT_EQ(convertAny<std::int64_t>(std::any(std::string())), 0);
    EXPECT_EQ(convertAny<std::int64_t>(std::any(std::string("+42"))), 42);
    EXPECT_THROW(convertAny<std::int64_t>(std::any(std::string(" 42"))), boost::bad_lexical_cast);
    EXPECT_EQ(convertAny<std::int64_t>(std::any(-5)), -5);
    EXPECT_EQ(convertAny<std::int64_t>(std::any(static_cast<long long>(-6))), -6);
    // 2^63 is one more than the largest std::int64_t, so the check has to throw where a plain cast
    // would wrap to a negative number.
    EXPECT_THROW(convertAny<std::int64_t>(std::any(std::uint64_t{1} << 63)),
                 boost::numeric::positive_overflow);
    EXPECT_THROW(convertAny<int>(std::any(std::int64_t{1} << 40)), boost::numeric::positive_overflow);
    EXPECT_THAT(
        [] { convertAny<int>(std::any(1.5)); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidArgumentType));
    // The refusal of a number carries no detail, unlike the refusals of the text conversion, which
    // name the held type.
    EXPECT_EQ(detailOf([] { convertAny<int>(std::any(1.5)); }), "<none>");
    // A held int is not a 64-bit integer, but still converts by value.
    EXPECT_EQ(convertAny<std::int64_t>(std::any(static_cast<char>(65))), 65);
}

TEST(ConvertAnyTest, UnsignedIntegers) {
    // Text and held values differ for negatives: "-1" wraps to the largest value, as
    // boost::lexical_cast does for unsigned types, while a held -1 is range-checked and throws.
    EXPECT_EQ(convertAny<std::uint64_t>(std::any(std::string("-1"))),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_THROW(convertAny<std::uint64_t>(std::any(-1)), boost::numeric::negative_overflow);
    EXPECT_EQ(convertAny<unsigned>(std::any(7u)), 7u);
}

// Just the exact text "true" gives true; the other texts here give false without an error.
// Integers are true above zero, so 2 is true while 0 and -3 are false.
TEST(ConvertAnyTest, Booleans) {
    EXPECT_TRUE(convertAny<bool>(std::any(std::string("true"))));
    EXPECT_FALSE(convertAny<bool>(std::any(std::string("TRUE"))));
    EXPECT_FALSE(convertAny<bool>(std::any(std::string("1"))));
    EXPECT_FALSE(convertAny<bool>(std::any(std::int64_t{0})));
    EXPECT_TRUE(convertAny<bool>(std::any(std::int64_t{2})));
    EXPECT_FALSE(convertAny<bool>(std::any(std::int64_t{-3})));
    EXPECT_THAT(
        [] { convertAny<bool>(std::any(1.0)); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidArgumentType));
}

TEST(ConvertAnyTest, Uuids) {
    const auto expected = boost::uuids::string_generator()("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(convertAny<boost::uuids::uuid>(std::any(std::string("{01234567-89AB-CDEF-0123-456789ABCDEF}"))),
              expected);
    EXPECT_EQ(convertAny<boost::uuids::uuid>(std::any(std::string("0123456789abcdef0123456789abcdef"))),
              expected);
    EXPECT_TRUE(convertAny<boost::uuids::uuid>(std::any(std::string())).is_nil());
    // Hyphens come complete or not at all. This text lacks the second one, between "89ab" and
    // "cdef", and is refused.
    EXPECT_THROW(convertAny<boost::uuids::uuid>(std::any(std::string("01234567-89abcdef-0123-456789abcdef"))),
                 std::runtime_error);
}

TEST(ConvertAnyTest, TypesWithoutTextForm) {
    // Empty text stands for the type's empty value, here an unset date and, below, an empty list.
    // Other text is refused even when it looks like a date.
    EXPECT_TRUE(convertAny<boost::gregorian::date>(std::any(std::string())).is_not_a_date());
    EXPECT_THAT(
        [] { convertAny<boost::gregorian::date>(std::any(std::string("2024-01-01"))); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidArgumentType));
    EXPECT_TRUE(convertAny<std::vector<std::any>>(std::any(std::string())).empty());
    // An empty std::any becomes an empty optional; anything else goes through the conversion of
    // the inner type.
    EXPECT_FALSE(convertAny<std::optional<bool>>(std::any()).has_value());
    EXPECT_EQ(convertAny<std::optional<bool>>(std::any(std::string("true"))), true);
    auto held = std::make_shared<int>(3);
    EXPECT_EQ(convertAny<std::shared_ptr<int>>(std::any(held)), held);
}

TEST(AnyToStringTest, Renders) {
    using boost::gregorian::date;
    using boost::posix_time::ptime;
    using boost::posix_time::time_duration;
    EXPECT_EQ(anyToString(std::any()), "");
    EXPECT_EQ(anyToString(std::any(std::string("x"))), "x");
    // A char is rendered as its number, not as the letter.
    EXPECT_EQ(anyToString(std::any(static_cast<char>('A'))), "65");
    EXPECT_EQ(anyToString(std::any(std::int64_t{-12})), "-12");
    // Nine significant digits for a float and seventeen for a double are enough to read the same
    // value back, which is why the binary rounding of 0.1 shows. Trailing zeros are dropped, so
    // 1.0 becomes "1".
    EXPECT_EQ(anyToString(std::any(0.1f)), "0.100000001");
    EXPECT_EQ(anyToString(std::any(0.1)), "0.10000000000000001");
    EXPECT_EQ(anyToString(std::any(1.0)), "1");
    EXPECT_EQ(anyToString(std::any(1e20)), "1e+20");
    EXPECT_EQ(anyToString(std::any(-std::numeric_limits<double>::quiet_NaN())), "-nan");
    EXPECT_EQ(anyToString(std::any(std::numeric_limits<double>::infinity())), "inf");
    EXPECT_EQ(anyToString(std::any(true)), "true");
    EXPECT_EQ(anyToString(std::any(std::filesystem::path("a/b"))), "a/b");
    EXPECT_EQ(anyToString(std::any(date(2024, 3, 5))), "2024-03-05");
    EXPECT_EQ(anyToString(std::any(date(boost::date_time::not_a_date_time))), "not-a-date-time");
    EXPECT_EQ(anyToString(std::any(ptime(date(2024, 3, 5), time_duration(7, 8, 9)))), "2024-03-05T07:08:09");
    // The fraction appears when it is not zero, padded to six digits: 250 microseconds give
    // ".000250".
    EXPECT_EQ(anyToString(std::any(
                  ptime(date(2024, 3, 5), time_duration(7, 8, 9) + boost::posix_time::microseconds(250)))),
              "2024-03-05T07:08:09.000250");
    EXPECT_EQ(anyToString(std::any(std::vector<char>{'o', 'k'})), "ok");
    EXPECT_THROW(anyToString(std::any(std::numeric_limits<std::uint64_t>::max())),
                 boost::numeric::positive_overflow);
    // Compared by prefix, because the rest of the type's spelling depends on the standard library.
    EXPECT_THAT(detailOf([] { anyToString(std::any(std::vector<std::any>())); }),
                ::testing::StartsWith("value.type=std::vector<std::any"));
}

// A shared buffer is a byte buffer wherever a definition can tell: each
// rule gives it what it gives a std::vector<char> of the same bytes. An
// argument gets the buffer itself when nothing else holds it, a copy when
// something does, and a SharedBytes argument shares it.
TEST(SharedBytesTest, IsAByteBufferToDefinitions) {
    const std::vector<char> plain{'o', 'k'};
    const SharedBytes shared(plain);
    const std::any asBytes(plain), asShared(shared);
    EXPECT_EQ(anyToString(asShared), anyToString(asBytes));
    EXPECT_TRUE(anyEqual(asShared, asBytes));
    EXPECT_TRUE(anyEqual(asBytes, asShared));
    // This second wrapper has a buffer of its own, so equality has to come from the bytes and not
    // from the address.
    EXPECT_TRUE(anyEqual(asShared, std::any(SharedBytes(plain))));
    EXPECT_FALSE(anyEqual(asShared, std::any(std::string("ok"))));
    EXPECT_FALSE(anyLess(asShared, asBytes));
    EXPECT_EQ(heldTypeDetail(asShared), heldTypeDetail(asBytes));
    EXPECT_EQ(convertAny<std::vector<char>>(asShared), plain);
    EXPECT_EQ(convertAny<std::optional<std::vector<char>>>(asShared), plain);
    // The braced list copies both values, so the buffer has one more holder during the loop. That
    // copy is gone before holders() is checked below.
    for (const auto& value : {asBytes, asShared}) {
        EXPECT_EQ(detailOf([&] { convertAny<std::string>(value); }), heldTypeDetail(asBytes));
        EXPECT_EQ(detailOf([&] { convertAny<boost::uuids::uuid>(value); }), heldTypeDetail(asBytes));
        EXPECT_THAT([&] { convertAny<bool>(value); },
                    ThrowsError(errorCategory(), Error::InvalidArgumentType));
    }

    // The shared buffer goes whole where nothing else holds it.
    SharedBytes alone(std::vector<char>(1000, 'x'));
    // Taken before the move; finding the same address after the conversion proves that the
    // allocation was handed over and not copied.
    const char* data = alone.bytes().data();
    EXPECT_EQ(convertAny<std::vector<char>>(std::any(std::move(alone))).data(), data);
    // Both shared and asShared hold this buffer, so a plain vector has to be a copy. The original
    // is still alive, so the two addresses can't coincide by chance.
    EXPECT_NE(convertAny<std::vector<char>>(asShared).data(), shared.bytes().data());
    EXPECT_EQ(convertAny<SharedBytes>(asShared).bytes().data(), shared.bytes().data());
    // The two holders are shared and asShared; the temporaries of the conversions above have let
    // go.
    EXPECT_EQ(shared.holders(), 2);
    std::vector<char> own(1000, 'y');
    data = own.data();
    EXPECT_EQ(convertAny<SharedBytes>(std::any(std::move(own))).bytes().data(), data);
    EXPECT_EQ(convertAny<SharedBytes>(std::any(std::string("ab"))).bytes(), (std::vector<char>{'a', 'b'}));
    EXPECT_TRUE(convertAny<SharedBytes>(std::any(std::string())).empty());
    EXPECT_EQ(detailOf([] { convertAny<SharedBytes>(std::any(3.5)); }),
              detailOf([] { convertAny<std::vector<char>>(std::any(3.5)); }));
}

// The buffer's deleter runs with its last holder, also when the last one
// took the bytes for its own.
TEST(SharedBytesTest, TheBufferGoesWithItsLastHolder) {
    int released = 0;
    auto make = [&] {
        return SharedBytes(
            std::shared_ptr<std::vector<char>>(new std::vector<char>(10, 'z'), [&](std::vector<char>* bytes) {
                delete bytes;
                ++released;
            }));
    };
    {
        auto first = make();
        auto second = first;
        // first still holds the buffer, so taking from second must copy: the deleter has not run
        // and first keeps its ten bytes. Leaving the block drops the last holder and brings the
        // count to 1.
        EXPECT_EQ(std::move(second).take().size(), 10u);
        EXPECT_EQ(released, 0);
        EXPECT_EQ(first.size(), 10u);
    }
    EXPECT_EQ(released, 1);
    // Here the taker is the sole holder. The deleter still runs, once, on the vector object.
    EXPECT_EQ(make().take().size(), 10u);
    EXPECT_EQ(released, 2);
    EXPECT_TRUE(SharedBytes().take().empty());
}

}  // namespace
}  // namespace nuvex::orvo::abstract_workflow
