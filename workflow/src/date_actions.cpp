#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "workflow/utility_actions.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdlib>
#include <locale>
#include <sstream>

namespace nuvex::orvo::workflow::dates {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

pt::ptime parse(const std::string& text, const std::string& format) {
    std::istringstream in(text);
    in.imbue(std::locale(std::locale::classic(), new pt::time_input_facet(format)));
    pt::ptime time(pt::not_a_date_time);
    try {
        in >> time;
    } catch (const std::out_of_range&) {
        // A field the facet read but the calendar refuses: unreadable too.
        return pt::ptime(pt::not_a_date_time);
    }
    return time;
}

std::string format(const pt::ptime& time, const std::string& format) {
    std::ostringstream out;
    out.imbue(std::locale(std::locale::classic(), new pt::time_facet(format.c_str())));
    out << time;
    return out.str();
}

pt::ptime makeDateTime(const gr::date& date, int hours, int minutes, int seconds) {
    if (date.is_special()) return pt::ptime(date);
    const bool backwards = hours < 0 || minutes < 0 || seconds < 0;
    // In 64 bits: a million hours, or INT_MIN of any count, overflows int.
    const std::int64_t total =
        std::llabs(hours) * std::int64_t{3600} + std::llabs(minutes) * std::int64_t{60} + std::llabs(seconds);
    return pt::ptime(date) + pt::seconds(backwards ? -total : total);
}

gr::date addDays(const gr::date& date, std::int64_t days) {
    const auto count = static_cast<std::int32_t>(static_cast<std::uint32_t>(days));
    // The special day counts of a 32-bit count; Boost's own count is wider here.
    gr::date_duration duration(0);
    if (count == INT32_MAX)
        duration = gr::date_duration(boost::date_time::pos_infin);
    else if (count == INT32_MAX - 1)
        duration = gr::date_duration(boost::date_time::not_a_date_time);
    else if (count == INT32_MIN)
        duration = gr::date_duration(boost::date_time::neg_infin);
    else
        duration = gr::date_duration(count);
    if (date.is_special() || duration.is_special()) return date + duration;

    static const auto first = gr::date(1400, 1, 1).day_number();
    static const auto last = gr::date(9999, 12, 31).day_number();
    const std::int64_t moved = std::int64_t{date.day_number()} + count;
    if (moved < first || moved > last)
        ORVO_THROW(Exception(make_error_code(Error::InvalidArgumentValue))
                   << SpecificErrorMessage("the date leaves 1400-01-01 to 9999-12-31"));
    return date + duration;
}

std::int64_t differenceSeconds(const pt::ptime& first, const pt::ptime& second) {
    // A special difference keeps its raw count, as the tick arithmetic gives it.
    const std::int64_t seconds = (first - second).ticks() / 1'000'000;
    return seconds < 0 ? -seconds : seconds;
}

}  // namespace nuvex::orvo::workflow::dates
