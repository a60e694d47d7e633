// Text forms of document values shared by the schema's value rules and the
// document items: dates, date-times and the XML text of floats.
#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/ptime.hpp>

#include <string>
#include <string_view>

namespace nuvex::orvo::workflow {

// Exactly 8 characters: YYYYMMDD; otherwise "%Y-%m-%d". No date from the
// format: std::runtime_error("unknown date format: " + text); an impossible
// date: Boost.DateTime's calendar error.
boost::gregorian::date dateFromString(std::string_view text);
// With a "-": date, "T" or blank, HH:MM:SS[.fff], cut before a "Z"; without:
// YYYYMMDDTHHMMSS. Bad texts throw Boost.DateTime's errors.
boost::posix_time::ptime dateTimeFromString(std::string_view text);

// YYYY-MM-DD.
std::string dateToIsoText(const boost::gregorian::date& date);
// YYYY-MM-DDTHH:MM:SS with "." and the fraction when it is not zero.
std::string dateTimeToIsoText(const boost::posix_time::ptime& time);
// YYYY-MM-DDTHH:MM:SS, no fraction.
std::string dateTimeToXmlText(const boost::posix_time::ptime& time);
// "%.17g": 17 significant digits; "nan" and "inf" with a "-" for a set sign bit.
std::string floatToXmlText(double value);

}  // namespace nuvex::orvo::workflow
