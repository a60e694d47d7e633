#include "value_conversion.h"

#include "utils/exception.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace nuvex::orvo::workflow {

namespace gr = boost::gregorian;
namespace pt = boost::posix_time;

gr::date dateFromString(std::string_view text) {
    if (text.size() == 8) {
        return gr::from_undelimited_string(std::string(text));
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
    std::string normal(text);
    if (auto t = normal.find('T'); t != std::string::npos) {
        normal[t] = ' ';
    }
    return pt::time_from_string(normal);
}

std::string dateToIsoText(const gr::date& date) {
    return gr::to_iso_extended_string(date);
}

std::string dateTimeToIsoText(const pt::ptime& time) {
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
    const auto day = time.date();
    const auto clock = time.time_of_day();
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(day.year()),
                  static_cast<int>(day.month()), static_cast<int>(day.day()), static_cast<int>(clock.hours()),
                  static_cast<int>(clock.minutes()), static_cast<int>(clock.seconds()));
    return buffer;
}

std::string floatToXmlText(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*g", 17, value);
    return buffer;
}

}  // namespace nuvex::orvo::workflow
