// How workflow values, carried in std::any, become the typed values that
// action arguments need, and how any value is rendered as text.
//
// The rules are strict: a value converts when it already holds the target
// type; text converts only to the few targets that have a text form (text,
// bytes, UUIDs, booleans, integers); integers of any width convert to the
// integer targets with range checks; everything else must arrive in its own
// type. Failures are Exception with abstract_workflow error 1, or the Boost
// conversion errors (bad_lexical_cast, numeric overflow, "invalid uuid
// string"), which pass unchanged. All functions are stateless.
#pragma once

#include "abstract_workflow/error.h"
#include "abstract_workflow/shared_bytes.h"
#include "utils/exception.h"

#include <boost/lexical_cast.hpp>
#include <boost/numeric/conversion/cast.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace nuvex::orvo::abstract_workflow {

// The demangled name of a type ("void" for the empty value's type); a
// SharedBytes is named as the byte buffer it stands for.
std::string typeName(const std::type_info& type);

// "value.type=" + the name of the type the value holds.
std::string heldTypeDetail(const std::any& value);

template <class T>
struct IntegerValue {
    T value{};
    bool valid = false;
};

namespace detail {

template <class T, class U>
bool readInteger(const std::any& value, IntegerValue<T>& out) {
    if (const U* held = std::any_cast<U>(&value)) {
        out.value = boost::numeric_cast<T>(*held);
        out.valid = true;
        return true;
    }
    return false;
}

template <class T>
inline constexpr bool isIntegerTarget =
    std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, long> ||
    std::is_same_v<T, unsigned long> || std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Value = T;
};

}  // namespace detail

// The held integer as T, range-checked (Boost's positive_overflow and
// negative_overflow). Only the plain integer types count: char and the short,
// int, long and long long types, signed or unsigned; bool, signed char and
// everything else (the empty value included) give valid == false.
template <class T>
IntegerValue<T> integerFromAny(const std::any& value) {
    IntegerValue<T> out;
    detail::readInteger<T, long>(value, out) || detail::readInteger<T, int>(value, out) ||
        detail::readInteger<T, unsigned long>(value, out) ||
        detail::readInteger<T, unsigned int>(value, out) || detail::readInteger<T, long long>(value, out) ||
        detail::readInteger<T, unsigned long long>(value, out) || detail::readInteger<T, short>(value, out) ||
        detail::readInteger<T, unsigned short>(value, out) || detail::readInteger<T, char>(value, out) ||
        detail::readInteger<T, unsigned char>(value, out);
    return out;
}

// Always throws: the value holds a type that cannot become T.
template <class T>
[[noreturn]] T otherConvert(const std::any& value) {
    if constexpr (std::is_same_v<T, bool> || detail::isIntegerTarget<T>) {
        ORVO_THROW(Exception(Error::InvalidArgumentType));
    } else {
        ORVO_THROW(Exception(Error::InvalidArgumentType) << SpecificErrorMessage(heldTypeDetail(value)));
    }
}

// Text to T for the targets without a text form: only the empty text
// converts, to a default-constructed T.
template <class T>
T convertFromString(std::string&& text) {
    if (!text.empty()) ORVO_THROW(Exception(Error::InvalidArgumentType));
    return T{};
}

template <class T>
T convertFromStringView(std::string_view text) {
    if (!text.empty()) ORVO_THROW(Exception(Error::InvalidArgumentType));
    return T{};
}

namespace detail {

template <class T>
T textTo(std::string_view text) {
    if constexpr (std::is_same_v<T, std::string>) {
        return std::string(text);
    } else if constexpr (std::is_same_v<T, std::vector<char>>) {
        return std::vector<char>(text.begin(), text.end());
    } else if constexpr (std::is_same_v<T, boost::uuids::uuid>) {
        if (text.empty()) return boost::uuids::uuid{};
        return boost::uuids::string_generator()(text.begin(), text.end());
    } else if constexpr (std::is_same_v<T, bool>) {
        return text == "true";
    } else if constexpr (isIntegerTarget<T>) {
        if (text.empty()) return T{0};
        return boost::lexical_cast<T>(text.data(), text.size());
    }
}

template <class T>
inline constexpr bool hasTextForm =
    std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<char>> ||
    std::is_same_v<T, boost::uuids::uuid> || std::is_same_v<T, bool> || isIntegerTarget<T>;

}  // namespace detail

// The value as T; a held T is moved out, and so is a SharedBytes's buffer
// that nothing else holds (a shared one is copied). A SharedBytes target
// takes what a byte buffer takes, a held SharedBytes without a copy.
// std::any is taken as it is; an optional target is disengaged for the
// empty value and otherwise converts its contained type.
template <class T>
T convertAny(std::any&& value) {
    if constexpr (std::is_same_v<T, std::any>) {
        return std::move(value);
    } else if constexpr (detail::IsOptional<T>::value) {
        if (!value.has_value()) return T{};
        return T{convertAny<typename detail::IsOptional<T>::Value>(std::move(value))};
    } else {
        if (T* held = std::any_cast<T>(&value)) return std::move(*held);
        if constexpr (std::is_same_v<T, SharedBytes>) {
            // Whatever becomes a byte buffer, in the buffer's own way.
            return SharedBytes(convertAny<std::vector<char>>(std::move(value)));
        }
        if constexpr (std::is_same_v<T, std::vector<char>>) {
            if (auto* shared = std::any_cast<SharedBytes>(&value)) return std::move(*shared).take();
        }
        if constexpr (detail::hasTextForm<T>) {
            if (const auto* text = std::any_cast<std::string>(&value)) return detail::textTo<T>(*text);
            if (const auto* view = std::any_cast<std::string_view>(&value)) return detail::textTo<T>(*view);
            if constexpr (std::is_same_v<T, bool>) {
                auto number = integerFromAny<int>(value);
                if (number.valid) return number.value > 0;
            } else if constexpr (detail::isIntegerTarget<T>) {
                auto number = integerFromAny<T>(value);
                if (number.valid) return number.value;
            }
        } else {
            if (auto* text = std::any_cast<std::string>(&value))
                return convertFromString<T>(std::move(*text));
            if (const auto* view = std::any_cast<std::string_view>(&value))
                return convertFromStringView<T>(*view);
        }
        otherConvert<T>(value);
    }
}

template <class T>
T convertAny(const std::any& value) {
    return convertAny<T>(std::any(value));
}

// Decimal digits, "-" before negative values.
std::string integerToString(std::int64_t value);
// "%.*g" with 17 digits; "nan" and "inf" with "-" when the sign bit is set.
std::string doubleToString(double value);
// The same with 9 digits.
std::string floatToString(float value);

// The value as text: empty, text, integers, float, double, bool, paths,
// dates, date-times (ISO form, microseconds only when not zero) and byte
// buffers (SharedBytes too); any other type: error 1 with heldTypeDetail.
std::string anyToString(const std::any& value);

}  // namespace nuvex::orvo::abstract_workflow
