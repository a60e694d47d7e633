/*
 * Turns type-erased values and numbers into text, and names held types for error messages.
 * anyToString probes the value for one supported type after another and hands numbers to the
 * integer, float and double helpers; a value that fits none ends in an exception whose detail
 * comes from heldTypeDetail. The functions keep no state between calls.
 */
#include "abstract_workflow/any_conversion.h"

#include <boost/core/demangle.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace nuvex::orvo::abstract_workflow {

std::string typeName(const std::type_info& type) {
    // Shared bytes are reported as the plain vector, so messages name the same type for both ways
    // of holding bytes.
    if (type == typeid(SharedBytes)) return boost::core::demangle(typeid(std::vector<char>).name());
    return boost::core::demangle(type.name());
}

std::string heldTypeDetail(const std::any& value) {
    // An int gives "value.type=int"; an empty any reports its type as void.
    return "value.type=" + typeName(value.type());
}

std::string integerToString(std::int64_t value) {
    return std::to_string(value);
}

namespace {

std::string floating(double value, int precision) {
    // NaN and infinity are spelled out here, sign included, so their text does not depend on the C
    // library's printf.
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return std::signbit(value) ? "-inf" : "inf";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    return buffer;
}

}  // namespace

std::string doubleToString(double value) {
    // 17 significant digits are enough to read the same double back, at the price of longer text:
    // 0.1 becomes "0.10000000000000001". For a float 9 digits do.
    return floating(value, 17);
}

std::string floatToString(float value) {
    return floating(value, 9);
}

std::string anyToString(const std::any& value) {
    if (!value.has_value()) return {};
    // The pointer form of any_cast yields null on a mismatch instead of throwing, which lets the
    // chain go on to the next type.
    if (const auto* text = std::any_cast<std::string>(&value)) return *text;
    if (auto number = integerFromAny<std::int64_t>(value); number.valid) return integerToString(number.value);
    if (const auto* f = std::any_cast<float>(&value)) return floatToString(*f);
    if (const auto* d = std::any_cast<double>(&value)) return doubleToString(*d);
    if (const auto* b = std::any_cast<bool>(&value)) return *b ? "true" : "false";
    if (const auto* path = std::any_cast<std::filesystem::path>(&value)) return path->string();
    if (const auto* date = std::any_cast<boost::gregorian::date>(&value))
        return boost::gregorian::to_iso_extended_string(*date);
    if (const auto* time = std::any_cast<boost::posix_time::ptime>(&value))
        return boost::posix_time::to_iso_extended_string(*time);
    if (const auto* bytes = heldBytes(value)) return std::string(bytes->begin(), bytes->end());
    ORVO_THROW(Exception(Error::InvalidArgumentType) << SpecificErrorMessage(heldTypeDetail(value)));
}

}  // namespace nuvex::orvo::abstract_workflow
