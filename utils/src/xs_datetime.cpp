/*
 * Converts between xs:dateTime text and time values. Parsing yields UTC, taking the zone from the
 * text or, without one, the machine's standard offset. Formatting goes the other way, to local
 * time with its offset written out, so its output never depends on that fallback when it is parsed
 * again.
 */
#include "utils/xs_datetime.h"

#include "utils/exception.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/date_time/time_parsing.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace nuvex::orvo {

namespace pt = boost::posix_time;

pt::ptime parseXsDateTime(std::string_view text) {
    // 19 is the length of "2024-03-01T12:00:00". The check also keeps the look at the sixth
    // character from the end within the text.
    if (text.size() < 19)
        ORVO_THROW(
            std::invalid_argument("Неверный формат элемента xs:dateTime: кол-во символов меньше требуемого"));

    pt::time_duration offset;
    std::string_view dateTime = text;
    if (text.back() == 'Z') {
        offset = pt::time_duration(0, 0, 0);
        dateTime.remove_suffix(1);
    } else if (const char sign = text[text.size() - 6]; sign == '+' || sign == '-') {
        offset = pt::duration_from_string(std::string(text.substr(text.size() - 6)));
        dateTime.remove_suffix(6);
    } else {
        offset = localStandardOffset();
    }

    const pt::ptime local =
        dateTime.size() == 10 ? pt::ptime(boost::gregorian::from_simple_string(std::string(dateTime)))
                              : boost::date_time::parse_delimited_time<pt::ptime>(std::string(dateTime), 'T');
    // Local time is UTC plus the offset, so 12:00 at +03:00 gives 09:00.
    return local - offset;
}

std::u16string xsDateTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    long fraction = static_cast<long>(micros % 1'000'000);
    // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1
    // microsecond this turns 0 and -1 into second -1 and fraction 999,999.
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }

    ::tzset();
    std::tm local{};
    ::localtime_r(&seconds, &local);

    char text[48];
    int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                               local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // Milliseconds are truncated, not rounded: 1,999 microseconds print as ".001", and 500 as
    // ".000".
    if (fraction != 0)
        length += std::snprintf(text + length, sizeof text - length, ".%03ld", fraction / 1000);
    // tm_gmtoff is the offset of this very instant, so summer times carry
    // their summer offset.
    const long offset = local.tm_gmtoff;
    if (offset == 0) {
        std::snprintf(text + length, sizeof text - length, "Z");
    } else {
        // The sign is printed separately, so the digits come from the absolute value: 19,800
        // seconds are 330 minutes, hence "+05:30".
        const long minutes = std::labs(offset) / 60;
        std::snprintf(text + length, sizeof text - length, "%c%02ld:%02ld", offset > 0 ? '+' : '-',
                      minutes / 60, minutes % 60);
    }
    // The text is plain ASCII, so widening char by char gives valid UTF-16.
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::u16string xsDateTimeNow() {
    return xsDateTime(std::chrono::system_clock::now());
}

pt::time_duration localStandardOffset() {
    ::tzset();
    // The C library's timezone counts seconds west of UTC, hence the minus. It ignores summer
    // time, unlike the tm_gmtoff used for formatting.
    return pt::seconds(-::timezone);
}

}  // namespace nuvex::orvo
