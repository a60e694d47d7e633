#include "value_conversion.h"

#include "utils/exception.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace nuvex::orvo::workflow {

namespace gr = boost::gregorian;
namespace pt = boost::posix_time;

namespace {

// Boost's stream-based parsing and formatting builds facets at every call;
// the usual forms take these direct paths, which give the same results, and
// everything else goes the general way.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        out = out * 10 + (c - '0');
    }
    return true;
}

// YYYY-MM-DD at the start of `text`.
bool plainDate(std::string_view text, int& year, int& month, int& day) {
    return text.size() >= 10 && text[4] == '-' && text[7] == '-' && digits(text, 0, 4, year) &&
           digits(text, 5, 2, month) && digits(text, 8, 2, day);
}

// Writes `value` as `width` digits, zero-padded.
char* putDigits(char* out, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

char* putDate(char* out, const gr::date& date) {
    const auto ymd = date.year_month_day();
    out = putDigits(out, ymd.year, 4);
    *out++ = '-';
    out = putDigits(out, ymd.month, 2);
    *out++ = '-';
    return putDigits(out, ymd.day, 2);
}

}  // namespace

gr::date dateFromString(std::string_view text) {
    if (text.size() == 8) {
        return gr::from_undelimited_string(std::string(text));
    }
    if (int year, month, day; text.size() == 10 && plainDate(text, year, month, day)) {
        try {
            return gr::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                            static_cast<unsigned short>(day));
        } catch (const std::out_of_range&) {
            // The date input gives no date for an impossible one.
            ORVO_THROW(std::runtime_error("unknown date format: " + std::string(text)));
        }
    }
    std::istringstream in{std::string(text)};
    in.imbue(std::locale(std::locale::classic(), new gr::date_input_facet("%Y-%m-%d")));
    gr::date date(boost::date_time::not_a_date_time);
    in >> date;
    if (in.fail() || date.is_not_a_date()) {
        ORVO_THROW(std::runtime_error("unknown date format: " + std::string(text)));
    }
    return date;
}

pt::ptime dateTimeFromString(std::string_view text) {
    if (text.find('-') == std::string_view::npos) {
        return pt::from_iso_string(std::string(text));
    }
    if (auto z = text.find('Z'); z != std::string_view::npos) {
        text = text.substr(0, z);
    }
    // YYYY-MM-DDTHH:MM:SS with up to six digits of fraction.
    int year, month, day, hours, minutes, seconds;
    if (plainDate(text, year, month, day) && text.size() >= 19 && (text[10] == 'T' || text[10] == ' ') &&
        text[13] == ':' && text[16] == ':' && digits(text, 11, 2, hours) && digits(text, 14, 2, minutes) &&
        digits(text, 17, 2, seconds) && hours < 24 && minutes < 60 && seconds < 60 &&
        (text.size() == 19 || (text[19] == '.' && text.size() > 20 && text.size() <= 26))) {
        int fraction = 0;
        const std::size_t fractionDigits = text.size() > 20 ? text.size() - 20 : 0;
        if (fractionDigits == 0 || digits(text, 20, fractionDigits, fraction)) {
            for (std::size_t i = fractionDigits; i < 6; ++i) {
                fraction *= 10;
            }
            return pt::ptime(gr::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                      static_cast<unsigned short>(day)),
                             pt::time_duration(hours, minutes, seconds) + pt::microseconds(fraction));
        }
    }
    std::string normal(text);
    if (auto t = normal.find('T'); t != std::string::npos) {
        normal[t] = ' ';
    }
    // Boost reads each field of the date and the time with a lexical cast
    // to a 16-bit number whose overflow check itself overflows on long digit
    // runs; a field of more than four digits can never be a date or time
    // field anyway (a fraction of a second, after its ".", may be longer).
    std::size_t run = 0;
    bool fraction = false;
    for (char c : normal) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            if (++run > 4 && !fraction)
                ORVO_THROW(std::runtime_error("unknown date-time format: " + std::string(text)));
        } else {
            run = 0;
            fraction = c == '.';
        }
    }
    return pt::time_from_string(normal);
}

std::string dateToIsoText(const gr::date& date) {
    if (date.is_special()) {
        return gr::to_iso_extended_string(date);
    }
    char buffer[10];
    return std::string(buffer, putDate(buffer, date));
}

std::string dateTimeToIsoText(const pt::ptime& time) {
    if (!time.is_special()) {
        std::string text = dateTimeToXmlText(time);
        if (const auto fraction = time.time_of_day().fractional_seconds(); fraction != 0) {
            char buffer[7];
            buffer[0] = '.';
            putDigits(buffer + 1, static_cast<unsigned>(fraction), 6);
            text.append(buffer, sizeof buffer);
        }
        return text;
    }
    std::string text = pt::to_iso_extended_string(time);
    // Boost writes the fraction after a comma in some builds; the form here
    // always uses a point.
    if (auto comma = text.find(','); comma != std::string::npos) {
        text[comma] = '.';
    }
    return text;
}

std::string dateTimeToXmlText(const pt::ptime& time) {
    if (time.is_special()) {
        return pt::to_simple_string(time);
    }
    const auto clock = time.time_of_day();
    char buffer[19];
    char* out = putDate(buffer, time.date());
    *out++ = 'T';
    out = putDigits(out, static_cast<unsigned>(clock.hours()), 2);
    *out++ = ':';
    out = putDigits(out, static_cast<unsigned>(clock.minutes()), 2);
    *out++ = ':';
    out = putDigits(out, static_cast<unsigned>(clock.seconds()), 2);
    return std::string(buffer, out);
}

std::string floatToXmlText(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*g", 17, value);
    return buffer;
}

}  // namespace nuvex::orvo::workflow
