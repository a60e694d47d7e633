// The small tools of every definition: dates and date-times in formats the
// definition gives, UUID texts and the time a time-based UUID carries, texts,
// numbers and byte buffers in other forms (percent-encoding, Base64, hex,
// SHA-256, payment check digits, discounts); with the files, ZIP archives,
// log, sleep and error-text actions of file_actions.h, zip_actions.h and
// log_actions.h.
//
// The action classes are thin: the engine's argument reading converts their
// arguments (only "padd_left" reads its byte itself) and each calls one
// function below, which holds the rule and can be tested alone. None keeps
// state between calls; all run in the calling workflow's coroutine and share
// nothing.
#pragma once

#include "abstract_workflow/any_conversion.h"
#include "abstract_workflow/functor.h"
#include "abstract_workflow/parser.h"
#include "abstract_workflow/shared_bytes.h"
#include "utils/base64.h"
#include "utils/url.h"
#include "workflow/file_actions.h"
#include "workflow/log_actions.h"
#include "workflow/zip_actions.h"

#include <boost/date_time/gregorian/greg_date.hpp>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/fusion/container/vector.hpp>
#include <boost/uuid/uuid.hpp>

#include <any>
#include <cstdint>
#include <string>
#include <vector>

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

namespace uuids {

// Exactly the canonical 36-character form, digits of either case; anything
// else fails with boost::bad_lexical_cast.
boost::uuids::uuid fromCanonical(const std::string& text);
// The canonical form in lower case.
std::string toText(const boost::uuids::uuid& uuid);
// The time a version-1 UUID carries, UTC, whole seconds; a count before 1970
// (the nil UUID, most UUIDs that are not time-based) fails with workflow
// error 21.
boost::posix_time::ptime timestamp(const boost::uuids::uuid& uuid);
// Whether more whole hours than `expiresInHours` passed since the time the
// UUID (in any form the string generator reads) carries. A time in the future
// has not expired.
bool expired(const std::string& text, int expiresInHours);

}  // namespace uuids

namespace text {

// One byte: a held char; nothing or empty text is the NUL byte, a text of one byte that
// byte, a longer one boost::bad_lexical_cast; an integer in -128..127 that
// byte, others Boost's overflow errors; other values the engine's error 1.
char byteOf(const std::any& value);
// `fill` repeated before `text` up to `size` bytes; a longer text stays whole.
std::string padLeft(const std::string& text, unsigned size, char fill);
// Every occurrence of `before`, scanning on behind each match; an empty
// `before` changes nothing.
std::string replaceAll(const std::string& value, const std::string& before, const std::string& after);
// C's strtoul with 32-bit results, as definitions were written for: white
// space, a sign ("-" negates modulo 2^32), a "0x" prefix for bases 16 and 0,
// the digits that follow. No digit: std::invalid_argument "invalid stoul
// argument"; beyond 32 bits: std::out_of_range "stoul argument out of
// range"; a base other than 0 or 2 to 36: workflow error 21.
std::uint32_t stoul(const std::string& text, unsigned base);
// The 32 bytes of the SHA-256 digest.
std::vector<char> sha256(const std::vector<char>& data);
// Two upper-case hexadecimal digits per byte.
std::string toHex(const std::vector<char>& bytes);
// The size as a 32-bit count; beyond it Boost's positive_overflow.
unsigned bufferSize(std::size_t size);
// The check digit of a payment accrual identifier: weights 1 to 10 in turn,
// remainder by 11; a remainder of 10 counts again with weights from 3, and a
// second 10 gives "0". A byte that is not a digit: workflow error 21.
std::string uinCheckDigit(const std::string& uin);
// amount × percent / 100 truncated, through 128 bits; a share that does not
// fit 64 bits fails with workflow error 21.
std::int64_t discount(std::int64_t amount, std::int64_t percent);
// (100 - percent) / 100 for 1 to 99; other percents: workflow error 21.
double discountMultiplier(std::int64_t percent);

}  // namespace text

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

template <class Traits>
class UuidFromString : public abstract_workflow::Functor<Traits, UuidFromString<Traits>, ArgList<std::string>,
                                                         boost::uuids::uuid> {
public:
    static constexpr const char* kName = "uuid_from_string";
    UuidFromString() : UuidFromString::Functor({"str"}) {}
    boost::uuids::uuid operator()(abstract_workflow::ExecutionContext<Traits>&,
                                  const std::string& text) const {
        return uuids::fromCanonical(text);
    }
};

template <class Traits>
class UuidToString : public abstract_workflow::Functor<Traits, UuidToString<Traits>,
                                                       ArgList<boost::uuids::uuid>, std::string> {
public:
    static constexpr const char* kName = "uuid_to_string";
    UuidToString() : UuidToString::Functor({"uuid"}) {}
    std::string operator()(abstract_workflow::ExecutionContext<Traits>&,
                           const boost::uuids::uuid& uuid) const {
        return uuids::toText(uuid);
    }
};

template <class Traits>
class GetTimeStampFromUuid
    : public abstract_workflow::Functor<Traits, GetTimeStampFromUuid<Traits>, ArgList<boost::uuids::uuid>,
                                        boost::posix_time::ptime> {
public:
    static constexpr const char* kName = "get_timestamp_from_uuid";
    GetTimeStampFromUuid() : GetTimeStampFromUuid::Functor({"uuid"}) {}
    boost::posix_time::ptime operator()(abstract_workflow::ExecutionContext<Traits>&,
                                        const boost::uuids::uuid& uuid) const {
        return uuids::timestamp(uuid);
    }
};

template <class Traits>
class TimeBasedUuidExpired : public abstract_workflow::Functor<Traits, TimeBasedUuidExpired<Traits>,
                                                               ArgList<std::string, int>, bool> {
public:
    static constexpr const char* kName = "timebased_uuid_expired";
    TimeBasedUuidExpired() : TimeBasedUuidExpired::Functor({"uuid", "expiresInHours"}) {
        this->setDefaultArgument("expiresInHours", 24);
    }
    bool operator()(abstract_workflow::ExecutionContext<Traits>&, const std::string& uuid,
                    int expiresInHours) const {
        return uuids::expired(uuid, expiresInHours);
    }
};

template <class Traits>
class UrlEncode
    : public abstract_workflow::Functor<Traits, UrlEncode<Traits>, ArgList<std::string>, std::string> {
public:
    static constexpr const char* kName = "url_encode";
    UrlEncode() : UrlEncode::Functor({"str"}) {}
    std::string operator()(abstract_workflow::ExecutionContext<Traits>&, const std::string& text) const {
        return urlEncode(text);
    }
};

// "char" is read here: the engine gives char no text form, and a definition
// can only write the byte as text.
template <class Traits>
class PaddLeft : public abstract_workflow::Functor<Traits, PaddLeft<Traits>,
                                                   ArgList<std::string, unsigned, std::any>, std::string> {
public:
    static constexpr const char* kName = "padd_left";
    PaddLeft() : PaddLeft::Functor({"string", "size", "char"}) {}
    std::string operator()(abstract_workflow::ExecutionContext<Traits>&, const std::string& text,
                           unsigned size, const std::any& fill) const {
        return text::padLeft(text, size, text::byteOf(fill));
    }
};

template <class Traits>
class StringReplaceAll
    : public abstract_workflow::Functor<Traits, StringReplaceAll<Traits>,
                                        ArgList<std::string, std::string, std::string>, std::string> {
public:
    static constexpr const char* kName = "string_replace_all";
    StringReplaceAll() : StringReplaceAll::Functor({"value", "before", "after"}) {}
    std::string operator()(abstract_workflow::ExecutionContext<Traits>&, const std::string& value,
                           const std::string& before, const std::string& after) const {
        return text::replaceAll(value, before, after);
    }
};

// 32 bits wide, as everywhere the definitions were written for.
template <class Traits>
class Stoul : public abstract_workflow::Functor<Traits, Stoul<Traits>, ArgList<std::string, unsigned>,
                                                std::uint32_t> {
public:
    static constexpr const char* kName = "stoul";
    Stoul() : Stoul::Functor({"string", "base"}) { this->setDefaultArgument("base", 10); }
    std::uint32_t operator()(abstract_workflow::ExecutionContext<Traits>&, const std::string& text,
                             unsigned base) const {
        return text::stoul(text, base);
    }
};

template <class Traits>
class ToBase64 : public abstract_workflow::Functor<Traits, ToBase64<Traits>,
                                                   ArgList<abstract_workflow::SharedBytes>, std::string> {
public:
    static constexpr const char* kName = "to_base64";
    ToBase64() : ToBase64::Functor({"bytes"}) {}
    // Shared: the bytes of a large answer are read where they are.
    std::string operator()(abstract_workflow::ExecutionContext<Traits>&,
                           const abstract_workflow::SharedBytes& bytes) const {
        return toBase64(bytes.bytes());
    }
};

template <class Traits>
class FromBase64
    : public abstract_workflow::Functor<Traits, FromBase64<Traits>, ArgList<std::string>, std::vector<char>> {
public:
    static constexpr const char* kName = "from_base64";
    FromBase64() : FromBase64::Functor({"base64"}) {}
    std::vector<char> operator()(abstract_workflow::ExecutionContext<Traits>&,
                                 const std::string& text) const {
        return fromBase64(text);
    }
};

template <class Traits>
class BufferToHexString : public abstract_workflow::Functor<Traits, BufferToHexString<Traits>,
                                                            ArgList<std::vector<char>>, std::string> {
public:
    static constexpr const char* kName = "to_hex_string";
    BufferToHexString() : BufferToHexString::Functor({"data"}) {}
    std::string operator()(abstract_workflow::ExecutionContext<Traits>&,
                           const std::vector<char>& data) const {
        return text::toHex(data);
    }
};

template <class Traits>
class BufferSize
    : public abstract_workflow::Functor<Traits, BufferSize<Traits>, ArgList<std::vector<char>>, unsigned> {
public:
    static constexpr const char* kName = "buffer_size";
    BufferSize() : BufferSize::Functor({"data"}) {}
    unsigned operator()(abstract_workflow::ExecutionContext<Traits>&, const std::vector<char>& data) const {
        return text::bufferSize(data.size());
    }
};

template <class Traits>
class Sha256 : public abstract_workflow::Functor<Traits, Sha256<Traits>, ArgList<std::vector<char>>,
                                                 std::vector<char>> {
public:
    static constexpr const char* kName = "sha256";
    Sha256() : Sha256::Functor({"data"}) {}
    std::vector<char> operator()(abstract_workflow::ExecutionContext<Traits>&,
                                 const std::vector<char>& data) const {
        return text::sha256(data);
    }
};

template <class Traits>
class UinCheckSumm
    : public abstract_workflow::Functor<Traits, UinCheckSumm<Traits>, ArgList<std::string>, std::string> {
public:
    static constexpr const char* kName = "uin_check_summ";
    UinCheckSumm() : UinCheckSumm::Functor({"uin"}) {}
    std::string operator()(abstract_workflow::ExecutionContext<Traits>&, const std::string& uin) const {
        return text::uinCheckDigit(uin);
    }
};

template <class Traits>
class CalculateDiscount
    : public abstract_workflow::Functor<Traits, CalculateDiscount<Traits>,
                                        ArgList<std::int64_t, std::int64_t>, std::int64_t> {
public:
    static constexpr const char* kName = "calculate_discount";
    CalculateDiscount() : CalculateDiscount::Functor({"amount", "discount"}) {}
    std::int64_t operator()(abstract_workflow::ExecutionContext<Traits>&, std::int64_t amount,
                            std::int64_t discount) const {
        return text::discount(amount, discount);
    }
};

template <class Traits>
class CalculateDiscountMultiplier
    : public abstract_workflow::Functor<Traits, CalculateDiscountMultiplier<Traits>, ArgList<std::int64_t>,
                                        double> {
public:
    static constexpr const char* kName = "calculate_discount_multiplier";
    CalculateDiscountMultiplier() : CalculateDiscountMultiplier::Functor({"discount"}) {}
    double operator()(abstract_workflow::ExecutionContext<Traits>&, std::int64_t discount) const {
        return text::discountMultiplier(discount);
    }
};

}  // namespace action

// Registers the actions above in `parser`'s functor registry under their
// workflow names.
template <class Traits>
void registerUtilityActions(abstract_workflow::Parser<Traits>& parser) {
    auto& functors = parser.functors;
    functors.template registerClass<action::GetTimeStampFromUuid<Traits>>("get_timestamp_from_uuid");
    functors.template registerClass<action::TimeBasedUuidExpired<Traits>>("timebased_uuid_expired");
    functors.template registerClass<action::UuidToString<Traits>>("uuid_to_string");
    functors.template registerClass<action::UuidFromString<Traits>>("uuid_from_string");
    functors.template registerClass<action::BufferToHexString<Traits>>("to_hex_string");
    functors.template registerClass<action::FormatDate<Traits>>("format_date");
    functors.template registerClass<action::FormatTime<Traits>>("format_time");
    functors.template registerClass<action::ToDate<Traits>>("to_date");
    functors.template registerClass<action::ToDateTime<Traits>>("to_date_time");
    functors.template registerClass<action::DateToPtime<Traits>>("date_to_ptime");
    functors.template registerClass<action::MakeDateTime<Traits>>("make_date_time");
    functors.template registerClass<action::AddDaysToDate<Traits>>("add_days_to_date");
    functors.template registerClass<action::DifferenceDatetime<Traits>>("difference_datetime");
    functors.template registerClass<action::ToBase64<Traits>>("to_base64");
    functors.template registerClass<action::FromBase64<Traits>>("from_base64");
    functors.template registerClass<action::Sha256<Traits>>("sha256");
    functors.template registerClass<action::BufferSize<Traits>>("buffer_size");
    functors.template registerClass<action::StringReplaceAll<Traits>>("string_replace_all");
    functors.template registerClass<action::Stoul<Traits>>("stoul");
    functors.template registerClass<action::PaddLeft<Traits>>("padd_left");
    functors.template registerClass<action::UinCheckSumm<Traits>>("uin_check_summ");
    functors.template registerClass<action::UrlEncode<Traits>>("url_encode");
    functors.template registerClass<action::CalculateDiscount<Traits>>("calculate_discount");
    functors.template registerClass<action::CalculateDiscountMultiplier<Traits>>(
        "calculate_discount_multiplier");
    registerFileActions(parser);
    registerZipActions(parser);
    registerLogActions(parser);
}

}  // namespace nuvex::orvo::workflow
