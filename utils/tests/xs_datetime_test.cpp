/*
 * Checks reading and writing of xs:dateTime texts against fixed UTC values under several process
 * time zones. A test sets TZ through the fixture, calls the converter and compares the result with
 * a boost ptime in UTC; the fixture then restores the environment. The written texts are also fed
 * back to the parser, so both directions must agree. TZ belongs to the whole process, so these
 * tests must not share it with threads that read local time.
 */
#include "utils/xs_datetime.h"

#include "utils/exception.h"
#include "utils/text.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <stdexcept>

namespace nuvex::orvo {
namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

// Sets TZ for one test and puts the old value back.
class XsDateTime : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a zone never leaks into the next test. An unset TZ is
    // restored as unset, since an empty one is a different setting.
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // setenv alone need not reach the C library's zone data; tzset makes it reread TZ.
    static void zone(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }

private:
    // Initialised while the fixture is built, before the body can call zone. The text is copied
    // because a later setenv may invalidate getenv's pointer.
    std::optional<std::string> saved_ =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

std::chrono::system_clock::time_point instant(const char* utc) {
    const ptime t = time_from_string(utc);
    const auto micros = (t - ptime(boost::gregorian::date(1970, 1, 1))).total_microseconds();
    return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}

TEST_F(XsDateTime, Parses) {
    struct Case {
        const char* zone;
        const char* text;
        const char* utc;
    };
    // The offset is subtracted: 12:00 at -05:30 is 17:30 UTC. A seventh fraction digit is cut, not
    // rounded, so .1234567 gives .123456. New York's July noon without a zone uses -05:00 and
    // gives 17:00, although -04:00 is in force then.
    const Case cases[] = {
        {"Europe/Moscow", "2024-03-01T12:00:00Z", "2024-03-01 12:00:00"},
        {"Europe/Moscow", "2024-03-01T12:00:00+03:00", "2024-03-01 09:00:00"},
        {"Europe/Moscow", "2024-03-01T12:00:00-05:30", "2024-03-01 17:30:00"},
        {"UTC", "2024-03-01T23:30:00-01:00", "2024-03-02 00:30:00"},
        {"UTC", "2024-03-01T12:00:00.123456Z", "2024-03-01 12:00:00.123456"},
        {"UTC", "2024-03-01T12:00:00.1234567Z", "2024-03-01 12:00:00.123456"},
        {"UTC", "2024-03-01T12:00:00,5Z", "2024-03-01 12:00:00.5"},
        {"UTC", "2024-03-01T12:00:00.25+03:00", "2024-03-01 09:00:00.25"},
        // Without a zone: local standard time, in summer too.
        {"Europe/Moscow", "2024-03-01T12:00:00", "2024-03-01 09:00:00"},
        {"UTC", "2024-03-01T12:00:00", "2024-03-01 12:00:00"},
        {"America/New_York", "2024-01-15T12:00:00", "2024-01-15 17:00:00"},
        {"America/New_York", "2024-07-01T12:00:00", "2024-07-01 17:00:00"},
        {"Asia/Kolkata", "2024-03-01T12:00:00.5", "2024-03-01 06:30:00.5"},
    };
    for (const auto& c : cases) {
        zone(c.zone);
        EXPECT_EQ(parseXsDateTime(c.text), time_from_string(c.utc)) << c.zone << " " << c.text;
    }
}

TEST_F(XsDateTime, RejectsMalformedTexts) {
    zone("UTC");
    // Each text is shorter than the 19 characters of "2024-03-01T12:00:00", hence the one message
    // expected for all.
    for (const char* text : {"2024-03-01", "2024-03-01T12:00", "", "2024-03-01T1:0:0Z"}) {
        try {
            parseXsDateTime(text);
            ADD_FAILURE() << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Неверный формат элемента xs:dateTime: кол-во символов меньше требуемого");
            // A cross-cast: it succeeds only when the thrown object also derives from
            // boost::exception, which carries the throwing function's name.
            const auto* located = dynamic_cast<const boost::exception*>(&e);
            ASSERT_NE(located, nullptr);
            EXPECT_NE(std::string(throwFunction(*located)).find("parseXsDateTime"), std::string::npos);
        }
    }
    for (const char* text : {
             "2024-13-01T12:00:00Z",       // month 13
             "2024-02-32T12:00:00Z",       // day 32
             "2024-03-01 12:00:00Z",       // no T
             "2024-03-01T12:00:00+0300",   // zone without a colon
             "2024-03-01T12:xx:00Z",       // not a number
             "2024-03-01T12:00:00+ab:cd",  // offset not a number
             "20x4-03-01T12:00:00Z",
         }) {
        EXPECT_THROW(parseXsDateTime(text), std::exception) << text;
    }
}

TEST_F(XsDateTime, LocalStandardOffset) {
    const std::pair<const char*, long> cases[] = {
        {"Europe/Moscow", 3 * 3600},
        {"UTC", 0},
        {"America/New_York", -5 * 3600},
        {"Asia/Kolkata", 19800},
    };
    for (const auto& [tz, seconds] : cases) {
        zone(tz);
        EXPECT_EQ(localStandardOffset().total_seconds(), seconds) << tz;
    }
}

TEST_F(XsDateTime, WritesLocalTimeWithTheOffsetInForce) {
    struct Case {
        const char* zone;
        const char* utc;
        const char16_t* text;
    };
    // The fraction is cut to milliseconds but appears whenever microseconds are not zero: .000123
    // is written as .000. Unlike zoneless parsing, July in New York gets the daylight offset
    // -04:00.
    const Case cases[] = {
        {"Europe/Moscow", "2024-03-01 09:00:00", u"2024-03-01T12:00:00+03:00"},
        {"UTC", "2024-03-01 09:00:00.5", u"2024-03-01T09:00:00.500Z"},
        {"UTC", "2024-03-01 09:00:00.000123", u"2024-03-01T09:00:00.000Z"},
        {"America/New_York", "2024-01-15 17:00:00.123999", u"2024-01-15T12:00:00.123-05:00"},
        {"America/New_York", "2024-07-01 16:00:00", u"2024-07-01T12:00:00-04:00"},
        {"Asia/Kolkata", "2024-03-01 06:30:00", u"2024-03-01T12:00:00+05:30"},
        {"America/St_Johns", "2024-01-15 15:30:00", u"2024-01-15T12:00:00-03:30"},
    };
    for (const auto& c : cases) {
        zone(c.zone);
        const std::u16string text = xsDateTime(instant(c.utc));
        EXPECT_EQ(text, c.text) << c.zone << " " << c.utc;
        // What is written reads back as the same instant, to the millisecond.
        const ptime back = time_from_string(c.utc);
        // Removes the microseconds that writing drops: for .123999, 123999 % 1000 = 999 is
        // subtracted, leaving .123.
        EXPECT_EQ(parseXsDateTime(toUtf8(text)),
                  back - boost::posix_time::microseconds(back.time_of_day().fractional_seconds() % 1000))
            << toUtf8(text);
    }
}

TEST_F(XsDateTime, Now) {
    const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3})?(Z|[+-]\d\d:\d\d))");
    // New York and Sydney keep daylight time in opposite seasons, so the run date seldom leaves
    // both on standard time.
    for (const char* tz : {"UTC", "Europe/Moscow", "America/New_York", "Australia/Sydney"}) {
        zone(tz);
        const ptime before = boost::posix_time::microsec_clock::universal_time();
        const std::string text = toUtf8(xsDateTimeNow());
        const ptime after = boost::posix_time::microsec_clock::universal_time();
        EXPECT_TRUE(std::regex_match(text, form)) << text;
        const ptime read = parseXsDateTime(text);
        EXPECT_LE(read, after) << tz << " " << text;
        // Cutting to milliseconds loses at most 999 microseconds, so the bound is strict.
        EXPECT_GT(read, before - boost::posix_time::milliseconds(1)) << tz << " " << text;
    }
    zone("UTC");
    // The pattern above would also accept +00:00; this requires Z.
    EXPECT_EQ(toUtf8(xsDateTimeNow()).back(), 'Z');
}

}  // namespace
}  // namespace nuvex::orvo
