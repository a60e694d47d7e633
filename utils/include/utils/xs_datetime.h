// XML Schema xs:dateTime values, as XML signatures carry signing times:
// "2024-03-01T12:00:00.123+03:00". Points in time are Boost.Date_Time ptimes
// with microsecond resolution.
//
// The local zone is the C library's (TZ); these functions call tzset, so a
// changed TZ takes effect. They keep no state of their own.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

#include <chrono>
#include <string>
#include <string_view>

namespace nuvex::orvo {

// The UTC time of an xs:dateTime text: "Z", "+hh:mm" or "-hh:mm" at the end
// give the zone; a text without one is local standard time (daylight saving
// not applied). A fraction is kept to the microsecond, longer ones are cut.
// Texts shorter than 19 characters throw std::invalid_argument from
// "parseXsDateTime"; other malformed texts throw the date library's
// exceptions (all std::exception).
boost::posix_time::ptime parseXsDateTime(std::string_view text);

// The local time of `when` with the offset in force at that instant, daylight
// saving included: "YYYY-MM-DDThh:mm:ss", then ".mmm" when the fraction is
// not zero, then "Z" for offset zero or "+hh:mm" / "-hh:mm".
std::u16string xsDateTime(std::chrono::system_clock::time_point when);

// xsDateTime of the current time.
std::u16string xsDateTimeNow();

// The difference between local standard time and UTC, positive east of UTC.
boost::posix_time::time_duration localStandardOffset();

}  // namespace nuvex::orvo
