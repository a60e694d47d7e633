/*
 * Helpers that convert and check plain values: bytes from type-erased values, padding,
 * replacement, 32-bit number parsing, hashing and hex, a two-pass check digit and percentage
 * discounts. They share no state and need no order of calls. Bad digits, bases and percentages
 * raise InvalidArgumentValue, whereas text that `stoul` cannot read raises the standard library's
 * exceptions.
 */
#include "crypto/hash.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "workflow/utility_actions.h"

#include <boost/lexical_cast.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include <cstdint>
#include <stdexcept>

namespace nuvex::orvo::workflow::text {

namespace {

[[noreturn]] void invalidArgument(const char* detail) {
    ORVO_THROW(Exception(make_error_code(Error::InvalidArgumentValue)) << SpecificErrorMessage(detail));
}

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The value of a digit in bases up to 36, or 36 for anything else.
unsigned digitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
    return 36;
}

// One pass of the check-digit rule; 10 when the remainder is 10.
unsigned checkRemainder(const std::string& digits, unsigned weight) {
    std::uint64_t sum = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') invalidArgument("the identifier holds a byte that is not a digit");
        // Reduced as it goes: any number of digits stays in range.
        sum = (sum + weight * static_cast<unsigned>(c - '0')) % 11;
        // Weights run up to 10 and begin again at 1, so a start of 3 gives 3 to 10, then 1, 2 and
        // so on.
        weight = weight == 10 ? 1 : weight + 1;
    }
    return static_cast<unsigned>(sum);
}

}  // namespace

char byteOf(const std::any& value) {
    if (!value.has_value()) return '\0';  // unbound: char's empty value
    if (const auto* byte = std::any_cast<char>(&value)) return *byte;
    std::string_view text;
    if (const auto* held = std::any_cast<std::string>(&value)) {
        text = *held;
    } else if (const auto* view = std::any_cast<std::string_view>(&value)) {
        text = *view;
    } else {
        auto number = abstract_workflow::integerFromAny<char>(value);
        if (number.valid) return number.value;
        abstract_workflow::otherConvert<char>(value);
    }
    if (text.empty()) return '\0';
    // Converts exactly one byte; longer text throws boost::bad_lexical_cast.
    return boost::lexical_cast<char>(text.data(), text.size());
}

std::string padLeft(const std::string& text, unsigned size, char fill) {
    // Also keeps the unsigned subtraction below from wrapping. "7" padded to 3 with '0' gives
    // "007".
    if (size <= text.size()) return text;
    return std::string(size - text.size(), fill) + text;
}

std::string replaceAll(const std::string& value, const std::string& before, const std::string& after) {
    // An empty pattern matches at each position without advancing, so the loop would not end.
    if (before.empty()) return value;
    std::string result;
    std::size_t from = 0;
    for (auto found = value.find(before); found != std::string::npos; found = value.find(before, from)) {
        result.append(value, from, found - from).append(after);
        // The search goes on behind the match in the source, so inserted text is not searched
        // again: "aaa" with "aa" to "b" gives "ba".
        from = found + before.size();
    }
    return result.append(value, from, std::string::npos);
}

std::uint32_t stoul(const std::string& text, unsigned base) {
    if (base != 0 && (base < 2 || base > 36)) invalidArgument("the base is neither 0 nor 2 to 36");
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The prefix counts only with a hex digit behind it. "0x" alone is read as the digit 0, and
    // parsing stops at the x.
    const bool hexPrefix = i + 2 < text.size() && text[i] == '0' &&
                           (text[i + 1] == 'x' || text[i + 1] == 'X') && digitValue(text[i + 2]) < 16;
    if ((base == 0 || base == 16) && hexPrefix) {
        base = 16;
        i += 2;
    } else if (base == 0) {
        // Base 0 follows the C notation: "017" is octal 15, "17" is decimal.
        base = i < text.size() && text[i] == '0' ? 8 : 10;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    const std::size_t start = i;
    for (; i < text.size() && digitValue(text[i]) < base; ++i) {
        // `value` fits 32 bits here, so times 36 plus 35 stays well inside 64 bits.
        value = value * base + digitValue(text[i]);
        if (value > UINT32_MAX) {
            overflow = true;
            value = 0;  // the rest only has to be read past
        }
    }
    // Characters behind the digits are ignored, but at least one digit is required: "12ab" in base
    // 10 gives 12.
    if (i == start) throw std::invalid_argument("invalid stoul argument");
    if (overflow) throw std::out_of_range("stoul argument out of range");
    const auto result = static_cast<std::uint32_t>(value);
    // A minus sign wraps modulo 2^32: "-1" gives 4294967295.
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

std::vector<char> sha256(const std::vector<char>& data) {
    return crypto::sha256(data.data(), data.size());
}

std::string toHex(const std::vector<char>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Without the unsigned step a byte from 0x80 up could shift to a negative index.
        const auto byte = static_cast<unsigned char>(c);
        result.push_back(kDigits[byte >> 4]);
        result.push_back(kDigits[byte & 0x0F]);
    }
    return result;
}

unsigned bufferSize(std::size_t size) {
    // Throws when the size exceeds unsigned instead of cutting it off.
    return boost::numeric_cast<unsigned>(size);
}

std::string uinCheckDigit(const std::string& uin) {
    auto remainder = checkRemainder(uin, 1);
    // A remainder of 10 is no single digit, so weights restart from 3; a second 10 becomes 0. "43"
    // sums to 4*1 + 3*2 = 10, then 4*3 + 3*4 = 24, which leaves 2.
    if (remainder == 10) remainder = checkRemainder(uin, 3);
    if (remainder == 10) remainder = 0;
    return std::string(1, static_cast<char>('0' + remainder));
}

std::int64_t discount(std::int64_t amount, std::int64_t percent) {
    // The product is formed in 128 bits, so only the result has to fit. Division cuts toward zero:
    // 15 percent of 199 is 29.
    const __int128 share = static_cast<__int128>(amount) * percent / 100;
    if (share > INT64_MAX || share < INT64_MIN) invalidArgument("the discount does not fit 64 bits");
    return static_cast<std::int64_t>(share);
}

double discountMultiplier(std::int64_t percent) {
    if (percent < 1 || percent > 99) invalidArgument("the discount lies outside 1 to 99");
    return static_cast<double>(100 - percent) / 100;
}

}  // namespace nuvex::orvo::workflow::text
