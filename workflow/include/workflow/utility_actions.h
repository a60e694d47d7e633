// The small tools of every definition: dates and date-times in formats the
// definition gives, UUID texts and the time a time-based UUID carries.
//
// The action classes are thin: each converts nothing itself (the engine's
// argument reading does) and calls one function below, which holds the rule
// and can be tested alone. None keeps state between calls; all run in the
// calling workflow's coroutine and share nothing.
#pragma once

#include "abstract_workflow/functor.h"
#include "abstract_workflow/parser.h"

#include <boost/date_time/gregorian/greg_date.hpp>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/fusion/container/vector.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <string>

namespace nuvex::orvo::workflow {

namespace dates {

// Reads one date-time of `format` (Boost's input flags, English names, the
// classic locale) from `text`; fields the format leaves out are 1400-01-01
// 00:00:00. Text that does not fit gives not-a-date-time, never an error.
boost::posix_time::ptime parse(const std::string& text, const std::string& format);
// Writes `time` with Boost's output flags; special values as Boost's words.
// Fails only with Boost's range error for a date beyond the calendar.
std::string format(const boost::posix_time::ptime& time, const std::string& format);
// The date at 00:00:00 plus the signed sum of the three counts, added up in
// 64 bits; when any count is negative, all three count backwards.
boost::posix_time::ptime makeDateTime(const boost::gregorian::date& date, int hours, int minutes,
                                      int seconds);
// The date moved by the low 32 bits of `days`; the 32-bit counts of the
// special values give those values. A regular date leaving 1400-01-01 to
// 9999-12-31 fails with workflow error 21 rather than making a date that
// could not be written.
boost::gregorian::date addDays(const boost::gregorian::date& date, std::int64_t days);
// |first - second| in whole seconds (truncated); 9223372036854 when either
// is special.
std::int64_t differenceSeconds(const boost::posix_time::ptime& first, const boost::posix_time::ptime& second);

}  // namespace dates

namespace action {

template <class... Args>
using ArgList = boost::fusion::vector<Args...>;

template <class Traits>
class ToDateTime
    : public abstract_workflow::Functor<Traits, ToDateTime<Traits>, ArgList<std::string, std::string>,
                                        boost::posix_time::ptime> {
public:
    static constexpr const char* kName = "to_date_time";
    ToDateTime() : ToDateTime::Functor({"str_date_time", "format"}) {}
    boost::posix_time::ptime operator()(abstract_workflow::ExecutionContext<Traits>&, const std::string& text,
                                        const std::string& format) const {
        return dates::parse(text, format);
    }
};

template <class Traits>
class ToDate : public abstract_workflow::Functor<Traits, ToDate<Traits>, ArgList<std::string, std::string>,
                                                 boost::gregorian::date> {
public:
    static constexpr const char* kName = "to_date";
    ToDate() : ToDate::Functor({"date", "format"}) {}
    boost::gregorian::date operator()(abstract_workflow::ExecutionContext<Traits>&, const std::string& text,
                                      const std::string& format) const {
        return dates::parse(text, format).date();
    }
};

template <class Traits>
class FormatTime
    : public abstract_workflow::Functor<Traits, FormatTime<Traits>,
                                        ArgList<boost::posix_time::ptime, std::string>, std::string> {
public:
    static constexpr const char* kName = "format_time";
    FormatTime() : FormatTime::Functor({"time", "format"}) {}
    std::string operator()(abstract_workflow::ExecutionContext<Traits>&, const boost::posix_time::ptime& time,
                           const std::string& format) const {
        return dates::format(time, format);
    }
};

template <class Traits>
class FormatDate
    : public abstract_workflow::Functor<Traits, FormatDate<Traits>,
                                        ArgList<boost::gregorian::date, std::string>, std::string> {
public:
    static constexpr const char* kName = "format_date";
    FormatDate() : FormatDate::Functor({"date", "format"}) {}
    std::string operator()(abstract_workflow::ExecutionContext<Traits>&, const boost::gregorian::date& date,
                           const std::string& format) const {
        return dates::format(boost::posix_time::ptime(date), format);
    }
};

template <class Traits>
class MakeDateTime : public abstract_workflow::Functor<Traits, MakeDateTime<Traits>,
                                                       ArgList<boost::gregorian::date, int, int, int>,
                                                       boost::posix_time::ptime> {
public:
    static constexpr const char* kName = "make_date_time";
    MakeDateTime() : MakeDateTime::Functor({"date", "hours", "minutes", "seconds"}) {
        this->setDefaultArgument("hours", 0);
        this->setDefaultArgument("minutes", 0);
        this->setDefaultArgument("seconds", 0);
    }
    boost::posix_time::ptime operator()(abstract_workflow::ExecutionContext<Traits>&,
                                        const boost::gregorian::date& date, int hours, int minutes,
                                        int seconds) const {
        return dates::makeDateTime(date, hours, minutes, seconds);
    }
};

template <class Traits>
class DateToPtime
    : public abstract_workflow::Functor<Traits, DateToPtime<Traits>, ArgList<boost::gregorian::date>,
                                        boost::posix_time::ptime> {
public:
    static constexpr const char* kName = "date_to_ptime";
    DateToPtime() : DateToPtime::Functor({"date"}) {}
    boost::posix_time::ptime operator()(abstract_workflow::ExecutionContext<Traits>&,
                                        const boost::gregorian::date& date) const {
        return boost::posix_time::ptime(date);
    }
};

template <class Traits>
class AddDaysToDate : public abstract_workflow::Functor<Traits, AddDaysToDate<Traits>,
                                                        ArgList<boost::gregorian::date, std::int64_t>,
                                                        boost::gregorian::date> {
public:
    static constexpr const char* kName = "add_days_to_date";
    AddDaysToDate() : AddDaysToDate::Functor({"date", "days"}) {}
    boost::gregorian::date operator()(abstract_workflow::ExecutionContext<Traits>&,
                                      const boost::gregorian::date& date, std::int64_t days) const {
        return dates::addDays(date, days);
    }
};

template <class Traits>
class DifferenceDatetime
    : public abstract_workflow::Functor<Traits, DifferenceDatetime<Traits>,
                                        ArgList<boost::posix_time::ptime, boost::posix_time::ptime>,
                                        std::int64_t> {
public:
    static constexpr const char* kName = "difference_datetime";
    DifferenceDatetime() : DifferenceDatetime::Functor({"first", "second"}) {}
    std::int64_t operator()(abstract_workflow::ExecutionContext<Traits>&,
                            const boost::posix_time::ptime& first,
                            const boost::posix_time::ptime& second) const {
        return dates::differenceSeconds(first, second);
    }
};

}  // namespace action

// Registers the actions above in `parser`'s functor registry under their
// workflow names.
template <class Traits>
void registerUtilityActions(abstract_workflow::Parser<Traits>& parser) {
    auto& functors = parser.functors;
    functors.template registerClass<action::FormatDate<Traits>>("format_date");
    functors.template registerClass<action::FormatTime<Traits>>("format_time");
    functors.template registerClass<action::ToDate<Traits>>("to_date");
    functors.template registerClass<action::ToDateTime<Traits>>("to_date_time");
    functors.template registerClass<action::DateToPtime<Traits>>("date_to_ptime");
    functors.template registerClass<action::MakeDateTime<Traits>>("make_date_time");
    functors.template registerClass<action::AddDaysToDate<Traits>>("add_days_to_date");
    functors.template registerClass<action::DifferenceDatetime<Traits>>("difference_datetime");
}

}  // namespace nuvex::orvo::workflow
