// The date, UUID, text and number actions, run the way definitions run them:
// every row puts its expression into one definition whose entered state
// stores to_string(<expression>) in a variable and hands it on as the event's
// result. Where another program knows the answer (Python's datetime, uuid
// and urllib, coreutils, xxd), rows are checked against it, many in one run.
#include "workflow/utility_actions.h"

#include "test_runtime.h"

#include "abstract_workflow/any_conversion.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"
#include "utils/errors/workflow.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>

namespace nuvex::orvo::workflow::test::utility_actions_test {
namespace {

using namespace std::chrono_literals;

using ActionsRuntime = TestRuntime;

// The flow rests in "idle" until the event "run" moves it to "probe", so the expression is
// evaluated while that event is handled and its failure comes back through the event's future.
// get_var stands last because its value becomes the result. EXPRESSION is a placeholder for
// evaluate() to replace.
const char* const kTemplate = R"(<wf><document_data/><states initial="idle">
  <state id="idle"><on_enter><noop/></on_enter><transition event="run" target="probe"/></state>
  <state id="probe"><on_enter><sequence>
    <var name="result"><value><to_string><value>EXPRESSION</value></to_string></value></var>
    <get_var name="result"/>
  </sequence></on_enter></state>
</states></wf>)";

// "!aw:<code> <what>" for the engine's errors, "!<category>:<code>" for other
// system errors, "!<kind>" or "!other <what>" for the libraries' failures.
std::string describe(std::exception_ptr error) {
    // The order of the handlers matters only for the last one: all the types named before it also
    // derive from std::exception, so moving that handler up would swallow them and lose their
    // marks.
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        // An error category is identified by its address, so the pointers are compared, not the
        // names. The engine's errors keep their text, as in "!aw:1 invalid argument type".
        if (&e.code().category() == &abstract_workflow::errorCategory())
            return "!aw:" + std::to_string(e.code().value()) + " " + e.what();
        // Only name and number, as in "!workflow:21", so rows do not depend on the wording of
        // these messages.
        return "!" + std::string(e.code().category().name()) + ":" + std::to_string(e.code().value());
    } catch (const boost::bad_lexical_cast&) {
        return "!bad_lexical_cast";
    } catch (const boost::numeric::positive_overflow&) {
        return "!positive_overflow";
    } catch (const std::out_of_range& e) {
        // The library's text is kept, since it tells which conversion failed.
        return std::string("!out_of_range ") + e.what();
    } catch (const std::invalid_argument& e) {
        return std::string("!invalid_argument ") + e.what();
    } catch (const std::exception& e) {
        return std::string("!other ") + e.what();
    }
}

// One check: `expected` is either the text to_string gives or the mark describe() makes for an
// error, which begins with "!".
struct Row {
    // Goes into the XML as it stands, so it must be a well-formed element with its special
    // characters escaped, such as &amp;amp; for an ampersand.
    std::string expression;
    std::string expected;
};

// Runs every expression through its own definition and returns the outcomes
// in order.
std::vector<std::string> evaluate(const std::vector<std::string>& expressions) {
    ::nuvex::orvo::testing::TempDir dir;
    // Declared after the directory, so it is destroyed, and thereby stopped, before the directory
    // object is.
    ActionsRuntime runtime;
    // An empty outcome means the row has still to run. The loading loop fills in "!definition" for
    // a row that cannot be loaded, and the second loop then passes over it.
    std::vector<std::string> outcomes(expressions.size());
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        std::string xml = kTemplate;
        // Replaces one occurrence and does not look at the inserted text again.
        boost::algorithm::replace_first(xml, "EXPRESSION", expressions[i]);
        // The file's stem is the name the definition is later created by: row 3 is written to
        // "row3.xml" and started as "row3". The two spellings must stay the same.
        const auto file = dir / ("row" + std::to_string(i) + ".xml");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before loadWorkflow() reads it.
        std::ofstream(file) << xml;
        if (!runtime.loadWorkflow(file)) outcomes[i] = "!definition";
    }
    // Comes after all the definitions are loaded and before the first event is sent.
    runtime.start();
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        if (!outcomes[i].empty()) continue;
        // The flows run one after another; a row's event is finished or timed out before the next
        // flow is created.
        auto workflow = runtime.createWorkflow("row" + std::to_string(i));
        auto future = workflow->processEventAsync({{}, "run", {}});
        // Bounds the wait for each row, so a flow that never answers costs five seconds and one
        // failed row instead of hanging the test.
        if (future.wait_for(5s) != std::future_status::ready) {
            outcomes[i] = "!timeout";
            continue;
        }
        try {
            // get() rethrows what the action threw. The cast needs exactly a std::string; a result
            // of another type throws bad_any_cast, which describe() reports under "!other".
            outcomes[i] = std::any_cast<std::string>(future.get().result);
        } catch (const std::exception&) {
            // Passes on the exception with its real type, which describe() needs to choose the
            // mark.
            outcomes[i] = describe(std::current_exception());
        }
    }
    return outcomes;
}

// Runs all rows through a single evaluate() call, so they share one run-time. Outcome i belongs to
// row i, and a mismatch prints its expression and does not stop the remaining comparisons.
void expectRows(const std::vector<Row>& rows) {
    std::vector<std::string> expressions;
    for (const auto& row : rows) expressions.push_back(row.expression);
    const auto outcomes = evaluate(expressions);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(outcomes[i], rows[i].expected) << rows[i].expression;
}

// Lines a Python program prints; `input` goes to its standard input.
std::vector<std::string> python(const std::string& program, const std::string& input) {
    ::nuvex::orvo::testing::PeerOptions options;
    // The program itself travels as an argument of python3, which leaves standard input free for
    // the data.
    options.input = input;
    auto result = ::nuvex::orvo::testing::runPeer({"python3", "-c", program}, options);
    // A fatal assertion cannot be used in a function that returns a value. After a failure the
    // lines are still returned, so callers check their number before indexing.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines;
    boost::algorithm::split(lines, result.out, [](char c) { return c == '\n'; });
    // The last newline leaves an empty piece: "a\nb\n" splits into "a", "b" and "". Just that one
    // is dropped, so blank lines a program prints on purpose keep their places.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// A date-time literal through "to_date_time".
std::string at(const std::string& text) {
    // %F reads the fraction with its point and also accepts its absence, so "10:00:00.9" and
    // "10:00:00" both work here.
    return "<to_date_time str_date_time='" + text + "' format='%Y-%m-%d %H:%M:%S%F'/>";
}
std::string day(const std::string& text) {
    // Yields a real date value. make_date_time and date_to_ptime refuse a non-empty text in its
    // place with "!aw:1", so rows cannot simply write the date as an attribute.
    return "<to_date date='" + text + "' format='%Y-%m-%d'/>";
}
std::string fmt(const std::string& inner) {
    // Shows a date-time result to the second, with a space where to_string would put a "T".
    return "<format_time format='%Y-%m-%d %H:%M:%S'><time>" + inner + "</time></format_time>";
}

// Parsing stops where the format ends, and fields the format does not read come from 1400-01-01,
// Boost's first date. Text that does not fit gives not-a-date-time, not an error. In
// make_date_time one negative part turns the whole offset negative: hours 1 and minutes -30 make
// -(1:30), hence 22:30 on the day before, not 00:30. Large parts must not be cut to 32 bits: a
// million hours is 3600000000 seconds.
TEST(DateActionsTest, Expressions) {
    // Day counts are taken modulo 2^32, so 4294967297 adds 1. The top two int values and the
    // lowest stand for Boost's special values: 2147483647 is +infinity, 2147483646
    // not-a-date-time, -2147483648 -infinity. Ordinary counts that leave 1400-01-01 to 9999-12-31
    // are errors; 3141084 days is exactly that span. Differences drop the sign and the fraction:
    // 1.1 seconds gives 1 in either order. With a special value the result is 2^63 microseconds
    // cut to seconds, 9223372036854. The full span is 3141084 * 86400 + 86399 = 271389743999.
    expectRows({
        {"<to_date_time str_date_time='2023-05-17 14:03:09' format='%Y-%m-%d %H:%M:%S'/>",
         "2023-05-17T14:03:09"},
        {"<to_date_time str_date_time='2023-05-17 14:03:09' format='%Y-%m-%d'/>", "2023-05-17T00:00:00"},
        {"<to_date_time str_date_time='  2023-05-17 and more' format='%Y-%m-%d'/>", "2023-05-17T00:00:00"},
        {"<to_date_time str_date_time='14:03' format='%H:%M'/>", "1400-01-01T14:03:00"},
        {"<to_date_time str_date_time='not-a-date-time' format='%Y-%m-%d'/>", "not-a-date-time"},
        {"<to_date_time str_date_time='+infinity' format='%Y-%m-%d'/>", "+infinity"},
        {"<to_date_time str_date_time='17 May 2023' format='%d %b %Y'/>", "2023-05-17T00:00:00"},
        {"<to_date date='17.05.2023' format='%d.%m.%Y'/>", "2023-05-17"},
        {"<to_date date='32.05.2023' format='%d.%m.%Y'/>", "not-a-date-time"},
        {"<to_date date='29.02.2023' format='%d.%m.%Y'/>", "not-a-date-time"},
        {"<to_date date='' format='%d.%m.%Y'/>", "not-a-date-time"},
        {"<to_date date='2023-05-17 14:03' format='%Y-%m-%d %H:%M'/>", "2023-05-17"},

        {"<format_date format='%d.%m.%Y'><date>" + day("2023-05-07") + "</date></format_date>", "07.05.2023"},
        {"<format_date format='%Y-%m-%d %H:%M'><date>" + day("2023-05-07") + "</date></format_date>",
         "2023-05-07 00:00"},
        {"<format_time format='%d.%m.%Y'><time>" + at("2023-05-32 00:00:00") + "</time></format_time>",
         "not-a-date-time"},
        {"<format_time format='%Y'/>", "not-a-date-time"},
        {"<format_date format='%Y' date=''/>", "not-a-date-time"},
        {"<format_time format='%H:%M:%S%F'><time>" + at("2023-05-07 10:00:00.25") + "</time></format_time>",
         "10:00:00.250000"},

        {fmt("<make_date_time><date>" + day("2023-05-17") + "</date></make_date_time>"),
         "2023-05-17 00:00:00"},
        {fmt("<make_date_time hours='25'><date>" + day("2023-05-17") + "</date></make_date_time>"),
         "2023-05-18 01:00:00"},
        {fmt("<make_date_time hours='1' minutes='-30'><date>" + day("2023-05-17") +
             "</date></make_date_time>"),
         "2023-05-16 22:30:00"},
        {fmt("<make_date_time seconds='-1'><date>" + day("2023-05-17") + "</date></make_date_time>"),
         "2023-05-16 23:59:59"},
        // Beyond an int's seconds: a million hours is 114 years and a bit.
        {fmt("<make_date_time hours='1000000'><date>" + day("2000-01-01") + "</date></make_date_time>"),
         "2114-01-29 16:00:00"},
        {fmt("<make_date_time seconds='-2147483648'><date>" + day("2100-01-01") + "</date></make_date_time>"),
         "2031-12-13 20:45:52"},
        {"<make_date_time date='' hours='3'/>", "not-a-date-time"},
        {"<make_date_time date='2023-05-17'/>", "!aw:1 invalid argument type"},
        {"<make_date_time hours='x'><date>" + day("2023-05-17") + "</date></make_date_time>",
         "!bad_lexical_cast"},

        {"<date_to_ptime>"
         "<date>" +
             day("2023-05-17") + "</date></date_to_ptime>",
         "2023-05-17T00:00:00"},
        {"<date_to_ptime date=''/>", "not-a-date-time"},
        {"<date_to_ptime date='2023-05-17'/>", "!aw:1 invalid argument type"},
        {"<date_to_ptime date='i{5}'/>", "!aw:1 invalid argument type"},

        {"<add_days_to_date days='1'><date>" + day("2024-02-28") + "</date></add_days_to_date>",
         "2024-02-29"},
        {"<add_days_to_date days='2'><date>" + day("2024-02-28") + "</date></add_days_to_date>",
         "2024-03-01"},
        {"<add_days_to_date days='-59'><date>" + day("2024-02-28") + "</date></add_days_to_date>",
         "2023-12-31"},
        {"<add_days_to_date days='4294967297'><date>" + day("2024-02-28") + "</date></add_days_to_date>",
         "2024-02-29"},
        {"<add_days_to_date days='2147483647'><date>" + day("2024-02-28") + "</date></add_days_to_date>",
         "+infinity"},
        {"<add_days_to_date days='2147483646'><date>" + day("2024-02-28") + "</date></add_days_to_date>",
         "not-a-date-time"},
        {"<add_days_to_date days='-2147483648'><date>" + day("2024-02-28") + "</date></add_days_to_date>",
         "-infinity"},
        {"<add_days_to_date days='5' date=''/>", "not-a-date-time"},
        {"<add_days_to_date days='-2147483648'><date><to_date date='+infinity' format='%Y'/></date>"
         "</add_days_to_date>",
         "not-a-date-time"},
        {"<add_days_to_date days='-7'><date><to_date date='+infinity' "
         "format='%Y'/></date></add_days_to_date>",
         "+infinity"},
        {"<add_days_to_date days='1'><date>" + day("9999-12-31") + "</date></add_days_to_date>",
         "!workflow:21"},
        {"<add_days_to_date days='-1'><date>" + day("1400-01-01") + "</date></add_days_to_date>",
         "!workflow:21"},
        {"<add_days_to_date days='-2147483647'><date>" + day("2024-02-28") + "</date></add_days_to_date>",
         "!workflow:21"},
        {"<add_days_to_date days='3141084'><date>" + day("1400-01-01") + "</date></add_days_to_date>",
         "9999-12-31"},

        {"<difference_datetime><first>" + at("2023-05-17 10:00:00.9") + "</first><second>" +
             at("2023-05-17 10:00:02.0") + "</second></difference_datetime>",
         "1"},
        {"<difference_datetime><first>" + at("2023-05-17 10:00:02.0") + "</first><second>" +
             at("2023-05-17 10:00:00.9") + "</second></difference_datetime>",
         "1"},
        {"<difference_datetime><first>" + at("2023-05-17 10:00:00") + "</first><second>" +
             at("2023-05-17 11:00:00") + "</second></difference_datetime>",
         "3600"},
        {"<difference_datetime><first>" + at("2023-05-17 10:00:00") + "</first><second>" +
             at("2023-05-17 10:00:00") + "</second></difference_datetime>",
         "0"},
        {"<difference_datetime first=''><second>" + at("2023-05-17 10:00:00") +
             "</second></difference_datetime>",
         "9223372036854"},
        {"<difference_datetime><first><to_date_time str_date_time='-infinity' format='%Y'/></first><second>" +
             at("2023-05-17 10:00:00") + "</second></difference_datetime>",
         "9223372036854"},
        {"<difference_datetime><first>" + at("1400-01-01 00:00:00") + "</first><second>" +
             at("9999-12-31 23:59:59") + "</second></difference_datetime>",
         "271389743999"},
    });
}

// Python's strftime and strptime agree with ours on the flags both know.
TEST(DateActionsTest, AgreesWithPythonDatetime) {
    // None holds a tab, which separates the fields sent to Python, or an apostrophe, which would
    // end the XML attribute. Only the first and the last keep the whole moment, so only they can
    // be read back.
    const std::vector<std::string> formats = {"%Y-%m-%d %H:%M:%S", "%d.%m.%Y", "%H%M%S",       "%y/%m/%d %I",
                                              "%a %d %b %Y",       "%A %B %j", "%Y%m%dT%H%M%S"};
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(20231217);
    // 8099 years of 365 days are 2956135 days, which from 1900 end in 9993 because leap days use
    // up the rest. That stays below 9999, the last year both libraries can hold. The product is
    // about 2.6 * 10^11, so it needs a 64-bit long.
    std::uniform_int_distribution<long> seconds(0, 8099L * 365 * 86400);
    std::string input;
    std::vector<std::string> moments;
    for (int i = 0; i < 40; ++i) {
        // The outer seconds() is Boost's, found by its qualified name; the inner one is the
        // distribution declared above.
        const auto time = boost::posix_time::ptime(boost::gregorian::date(1900, 1, 1)) +
                          boost::posix_time::seconds(seconds(random));
        // Whole seconds give no fraction, as in "2023-05-17T14:03:09", which Python's
        // fromisoformat and the format used for the literal below both read.
        moments.push_back(boost::posix_time::to_iso_extended_string(time));
        // The formats vary fastest, so line i belongs to moment i / 7 and format i % 7. The loops
        // below rely on this order.
        for (const auto& format : formats) input += moments.back() + "\t" + format + "\n";
    }
    const auto expected = python(
        "import sys, datetime\n"
        "for line in sys.stdin:\n"
        "    moment, form = line.rstrip('\\n').split('\\t')\n"
        "    print(datetime.datetime.fromisoformat(moment).strftime(form))\n",
        input);
    // Must be fatal: the loops index moments and formats by the number of lines.
    ASSERT_EQ(expected.size(), moments.size() * formats.size());

    std::vector<std::string> expressions;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // For example, i = 15 is moment 15 / 7 = 2 with format 15 % 7 = 1, "%d.%m.%Y".
        const auto& moment = moments[i / formats.size()];
        const auto& format = formats[i % formats.size()];
        auto literal = "<to_date_time str_date_time='" + moment + "' format='%Y-%m-%dT%H:%M:%S'/>";
        // Our formatting of the moment, to be compared with Python's line i. For the two complete
        // formats a second expression follows directly, so a moment takes nine expressions, not
        // seven.
        expressions.push_back("<format_time format='" + format + "'><time>" + literal +
                              "</time></format_time>");
        // And back: the text Python wrote reads as the moment its flags keep.
        if (format == "%Y-%m-%d %H:%M:%S" || format == "%Y%m%dT%H%M%S")
            expressions.push_back(
                "<format_time format='%Y-%m-%dT%H:%M:%S'><time><to_date_time str_date_time='" + expected[i] +
                "' format='" + format + "'/></time></format_time>");
    }
    const auto outcomes = evaluate(expressions);
    // Runs ahead of i, because some lines have two outcomes: for the first moment i = 0 takes
    // outcomes 0 and 1, i = 1 takes 2, and i = 6 takes 7 and 8.
    std::size_t next = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& format = formats[i % formats.size()];
        EXPECT_EQ(outcomes[next++], expected[i]) << moments[i / formats.size()] << " " << format;
        // Must be the same condition as in the loop that built the expressions; otherwise every
        // later outcome would be compared with the wrong line.
        if (format == "%Y-%m-%d %H:%M:%S" || format == "%Y%m%dT%H%M%S") {
            EXPECT_EQ(outcomes[next++], moments[i / formats.size()]) << expected[i] << " " << format;
        }
    }
}

// For expressions that yield a UUID value: writes it out with uuid_to_string, so rows can expect
// the usual lower-case text with hyphens.
std::string toText(const std::string& uuidExpression) {
    return "<uuid_to_string><uuid>" + uuidExpression + "</uuid></uuid_to_string>";
}

// Two ways of reading are told apart. uuid_from_string takes just the hyphenated form, in either
// case, and fails with a bad cast on braces, blanks or missing hyphens. A text given where
// uuid_to_string wants a UUID may have braces or no hyphens at all, but not a mixture, and an
// empty or absent one becomes the nil UUID. A literal 'i{5}' is an integer, not text, so both
// refuse its type.
TEST(UuidActionsTest, Expressions) {
    // The form uuid_to_string writes, so accepted spellings of this UUID must come back as exactly
    // this.
    const std::string known = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    // None of the types describe() singles out, so it is reported as "!other" with its message.
    const std::string invalid = "!other invalid uuid string";
    // The time is a count of 100 ns steps since 1582-10-15, with its low 32 bits first in the
    // text. 13814000-1dd2-11b2 therefore holds the count 0x1b21dd213814000, the start of 1970; the
    // leading 1 of "11b2" is the version. One step less, 13813fff, falls before 1970 and is an
    // error.
    expectRows({
        {toText("<uuid_from_string str='6BA7B810-9DAD-11D1-80B4-00C04FD430C8'/>"), known},
        {toText("<uuid_from_string str='{6ba7b810-9dad-11d1-80b4-00c04fd430c8}'/>"), "!bad_lexical_cast"},
        {toText("<uuid_from_string str='6ba7b8109dad11d180b400c04fd430c8'/>"), "!bad_lexical_cast"},
        {toText("<uuid_from_string str=' 6ba7b810-9dad-11d1-80b4-00c04fd430c8'/>"), "!bad_lexical_cast"},
        {toText("<uuid_from_string str='6ba7b810-9dad-11d1-80b4-00c04fd430c8 '/>"), "!bad_lexical_cast"},
        {toText("<uuid_from_string str='6ba7b810-9dad-11d1-80b4-00c04fd430c'/>"), "!bad_lexical_cast"},
        {toText("<uuid_from_string str=''/>"), "!bad_lexical_cast"},
        {"<uuid_from_string str='i{5}'/>", "!aw:1 invalid argument type"},

        {"<uuid_to_string uuid='{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}'/>", known},
        {"<uuid_to_string uuid='6ba7b8109dad11d180b400c04fd430c8'/>", known},
        {"<uuid_to_string uuid='6ba7b8109dad11d180b400c04fd430c'/>", invalid},
        {"<uuid_to_string uuid='6ba7b810-9dad11d180b400c04fd430c8'/>", invalid},
        {"<uuid_to_string uuid='6ba7b810-9dad-11d1-80b4-00c04fd430c8}'/>", invalid},
        {"<uuid_to_string/>", "00000000-0000-0000-0000-000000000000"},
        {"<uuid_to_string uuid=''/>", "00000000-0000-0000-0000-000000000000"},
        {"<uuid_to_string uuid='i{5}'/>", "!aw:1 invalid argument type"},

        {"<get_timestamp_from_uuid uuid='" + known + "'/>", "1998-02-04T22:13:53"},
        {"<get_timestamp_from_uuid uuid='{6BA7B8109DAD11D180B400C04FD430C8}'/>", "1998-02-04T22:13:53"},
        // The earliest moment that can be told, and the nil UUID before it.
        {"<get_timestamp_from_uuid uuid='13814000-1dd2-11b2-8000-000000000000'/>", "1970-01-01T00:00:00"},
        {"<get_timestamp_from_uuid uuid='13813fff-1dd2-11b2-8000-000000000000'/>", "!workflow:21"},
        {"<get_timestamp_from_uuid/>", "!workflow:21"},
        {"<get_timestamp_from_uuid uuid='6ba7b810'/>", invalid},

        {"<timebased_uuid_expired uuid='6ba7b810-9dad-11d1-80b4-00c04fd430c8'/>", "true"},
        {"<timebased_uuid_expired uuid='{6ba7b810-9dad-11d1-80b4-00c04fd430c8}' "
         "expiresInHours='2147483647'/>",
         "false"},
        // A count before 1970 wraps round to a time far ahead: not expired.
        {"<timebased_uuid_expired uuid='00000000-0000-0000-0000-000000000000' expiresInHours='-1'/>",
         "false"},
        // A text argument: the empty text is no UUID here.
        {"<timebased_uuid_expired uuid=''/>", invalid},
        {"<timebased_uuid_expired uuid='6ba7b810-9dad-11d1-80b4'/>", invalid},
        {"<timebased_uuid_expired uuid='" + known + "' expiresInHours='x'/>", "!bad_lexical_cast"},
    });
}

// UUIDs Python makes for moments around now, and Python's reading of random
// UUIDs' texts and times.
TEST(UuidActionsTest, AgreesWithPythonUuid) {
    // Builds version 1 UUIDs by hand, since uuid1() cannot be given a moment. The hexadecimal
    // constant is the count of 100 ns steps from 1582 to 1970, 0x1000 sets the version and 0x80
    // the variant. The seed fixes the remaining fields, but the moments follow the clock.
    const auto made = python(
        "import uuid, time, random\n"
        "random.seed(7)\n"
        "def at(offset):\n"
        "    count = int((time.time() + offset) * 10**7) + 0x01b21dd213814000\n"
        "    return uuid.UUID(fields=(count & 0xffffffff, (count >> 32) & 0xffff, (count >> 48) & 0x0fff | "
        "0x1000,\n"
        "                             0x80 | random.randrange(64), random.randrange(256), "
        "random.getrandbits(48)))\n"
        "for offset in (0, -30 * 3600, -(24 * 3600 + 59 * 60), -(25 * 3600 + 5 * 60), 5400):\n"
        "    print(at(offset))\n",
        "");
    // One line for each offset in the program, in the same order as the names below.
    ASSERT_EQ(made.size(), 5u);
    const auto& now = made[0];
    const auto& hours30 = made[1];
    // Despite the name it is 24 hours 59 minutes old: still 24 whole hours, with a minute to spare
    // for the test to run.
    const auto& hours24 = made[2];
    // Is 25 hours 5 minutes old, just past the next whole hour.
    const auto& hours25 = made[3];
    // Lies an hour and a half in the future.
    const auto& ahead = made[4];
    // Empty hours leave the attribute out, so that the action's default applies.
    auto expired = [](const std::string& uuid, const std::string& hours) {
        return "<timebased_uuid_expired uuid='" + uuid + "'" +
               (hours.empty() ? "" : " expiresInHours='" + hours + "'") + "/>";
    };
    // The age is cut to whole hours and must exceed the limit. With the default of 24, an age of
    // 24:59 counts as 24 and is not expired, while 25:05 counts as 25 and is. An age of 30 hours
    // passes a limit of 30 but not of 29. The cut goes towards zero: 1.5 hours ahead counts as -1,
    // which is not above -1 but is above -2.
    std::vector<Row> rows = {
        {expired(now, ""), "false"},     {expired(now, "0"), "false"},      {expired(now, "-1"), "true"},
        {expired(hours30, ""), "true"},  {expired(hours30, "30"), "false"}, {expired(hours30, "29"), "true"},
        {expired(hours24, ""), "false"}, {expired(hours25, ""), "true"},    {expired(ahead, ""), "false"},
        {expired(ahead, "-1"), "false"}, {expired(ahead, "-2"), "true"},
    };

    // Random UUIDs of every version, in Python's text forms, and the time
    // Python reads from the same fields (whole seconds, or "-" before 1970).
    const auto read = python(
        "import uuid, random, datetime\n"
        "random.seed(11)\n"
        "for i in range(60):\n"
        "    u = uuid.UUID(int=random.getrandbits(128))\n"
        "    when = datetime.datetime(1582, 10, 15) + datetime.timedelta(microseconds=u.time // 10)\n"
        "    shown = '-' if when.year < 1970 else when.replace(microsecond=0).isoformat()\n"
        "    print(str(u).upper(), '{' + u.hex + '}', u.hex.upper(), str(u), shown)\n",
        "");
    ASSERT_EQ(read.size(), 60u);
    for (const auto& line : read) {
        std::vector<std::string> fields;
        boost::algorithm::split(fields, line, [](char c) { return c == ' '; });
        // The four UUID forms and the time contain no spaces, the time being written with a "T",
        // so a good line has exactly five fields.
        ASSERT_EQ(fields.size(), 5u) << line;
        // Upper case with hyphens is the only one of the varied forms uuid_from_string accepts;
        // the braced and the bare ones below go to uuid_to_string. All must give Python's str(u).
        rows.push_back({toText("<uuid_from_string str='" + fields[0] + "'/>"), fields[3]});
        rows.push_back({"<uuid_to_string uuid='" + fields[1] + "'/>", fields[3]});
        rows.push_back({"<uuid_to_string uuid='" + fields[2] + "'/>", fields[3]});
        // The count is read whatever the version says, as Python's u.time does. Its 60 bits reach
        // some 3650 years past 1582, which Boost's dates can hold. A time before 1970 must be
        // refused.
        rows.push_back({"<get_timestamp_from_uuid uuid='" + fields[2] + "'/>",
                        fields[4] == "-" ? "!workflow:21" : fields[4]});
    }
    // Eleven expiry rows and four for each of the sixty UUIDs: 251 in one run.
    expectRows(rows);
}

// Shows a buffer's bytes as upper-case hexadecimal, since they need not be printable or valid
// text.
std::string hex(const std::string& bufferExpression) {
    return "<to_hex_string><data>" + bufferExpression + "</data></to_hex_string>";
}

// padd_left's size is the final width, not the number of characters added: '7' with size 3 becomes
// "007", and longer text is left whole. Without char the filler is a zero byte, which url_encode
// makes visible as %00. An integer literal is taken as a character code, 42 being "*", while 128
// does not fit. string_replace_all goes from left to right and does not search what it has
// inserted, so "aaaa" becomes "bb" and "aXa" becomes "aaXaa".
TEST(TextActionsTest, Expressions) {
    // Given when no digits can be read at all. Leading blanks and text after the digits are
    // accepted, so "42abc" is 42, but "- 1" is not a number.
    const std::string stoulInvalid = "!invalid_argument invalid stoul argument";
    // The limit is 32 bits, also where unsigned long is wider. It applies to the size before the
    // sign: "-1" wraps to 4294967295 and "-4294967295" to 1, but "-4294967296" is refused. With
    // base 0 the prefix decides, so "019" is octal and stops at the 9, giving 1.
    const std::string stoulRange = "!out_of_range stoul argument out of range";
    // from_base64 skips blanks and line breaks and does not insist on padding, but refuses foreign
    // characters. uin_check_summ for the 19-digit row: the weights run 1 to 10 and start again, so
    // the sum is 285 + 0 + 285 = 570, remainder 9 by 11. Discounts are cut towards zero, 149.85 to
    // 149, and the product may pass 64 bits as long as the result fits, as 100 percent of the
    // largest value shows. The multiplier is (100 - discount) / 100, hence exactly "0.01" for 99.
    expectRows({
        {"<url_encode str=' '/>", "%20"},
        {"<url_encode str='Ж'/>", "%D0%96"},
        {"<url_encode str='a-b.c_d~e'/>", "a-b.c_d~e"},
        {"<url_encode str='%41/?&amp;='/>", "%2541%2F%3F%26%3D"},
        {"<url_encode/>", ""},
        {"<url_encode str='i{5}'/>", "!aw:1 invalid argument type"},

        {"<padd_left string='7' size='3' char='0'/>", "007"},
        {"<padd_left string='7' size='1' char='0'/>", "7"},
        {"<padd_left string='7' size='0' char='0'/>", "7"},
        {"<padd_left string='12345' size='3' char='0'/>", "12345"},
        {"<padd_left string='ab' size='4' char=' '/>", "  ab"},
        {"<padd_left string='7' size='3' char='00'/>", "!bad_lexical_cast"},
        {"<url_encode><str><padd_left string='7' size='3'/></str></url_encode>", "%00%007"},
        {"<padd_left string='7' size='x' char='0'/>", "!bad_lexical_cast"},
        {"<padd_left string='7' size='3' char='i{42}'/>", "**7"},
        {"<padd_left string='7' size='3' char='i{128}'/>", "!positive_overflow"},
        {"<padd_left string='7' size='3' char='b{true}'/>", "!aw:1 invalid argument type"},

        {"<string_replace_all value='aaaa' before='aa' after='b'/>", "bb"},
        {"<string_replace_all value='abc' before='' after='x'/>", "abc"},
        {"<string_replace_all value='a.b.c' before='.' after=''/>", "abc"},
        {"<string_replace_all value='aXa' before='a' after='aa'/>", "aaXaa"},
        {"<string_replace_all value='abc' before='d' after='x'/>", "abc"},

        {"<stoul string='42abc'/>", "42"},
        {"<stoul string='  +42'/>", "42"},
        {"<stoul string='abc'/>", stoulInvalid},
        {"<stoul string=''/>", stoulInvalid},
        {"<stoul string='-'/>", stoulInvalid},
        {"<stoul string='- 1'/>", stoulInvalid},
        {"<stoul string='4294967295'/>", "4294967295"},
        {"<stoul string='4294967296'/>", stoulRange},
        {"<stoul string='99999999999999999999999'/>", stoulRange},
        {"<stoul string='-1'/>", "4294967295"},
        {"<stoul string='-4294967295'/>", "1"},
        {"<stoul string='-4294967296'/>", stoulRange},
        {"<stoul string='ff' base='16'/>", "255"},
        {"<stoul string='0xff' base='16'/>", "255"},
        {"<stoul string='0x1F' base='0'/>", "31"},
        {"<stoul string='0x' base='16'/>", "0"},
        {"<stoul string='010' base='0'/>", "8"},
        {"<stoul string='019' base='0'/>", "1"},
        {"<stoul string='10' base='0'/>", "10"},
        {"<stoul string='zz' base='36'/>", "1295"},
        {"<stoul string='12' base='2'/>", "1"},
        {"<stoul string='1' base='1'/>", "!workflow:21"},
        {"<stoul string='1' base='37'/>", "!workflow:21"},
        {"<stoul string='1' base='-1'/>", "!workflow:21"},

        // A literal buffer is the bytes of its text.
        {"<to_base64 bytes='a'/>", "YQ=="},
        {"<to_base64 bytes='abc'/>", "YWJj"},
        {"<to_base64 bytes='ab'/>", "YWI="},
        {"<to_base64><bytes><from_base64 base64='AAEC'/></bytes></to_base64>", "AAEC"},
        {"<to_base64 bytes=''/>", ""},
        {hex("<from_base64 base64='QU&#13;&#10;JD'/>"), "414243"},
        {hex("<from_base64 base64='QU JD'/>"), "414243"},
        {hex("<from_base64 base64='QQ'/>"), "41"},
        {hex("<from_base64 base64='QQ==='/>"), "41"},
        {hex("<from_base64 base64=''/>"), ""},
        {hex("<from_base64 base64='QU*D'/>"), "!utils:6"},
        {hex("<from_base64 base64='QUЖ'/>"), "!utils:6"},

        {hex("<from_base64 base64='AKs='/>"), "00AB"},
        {"<to_hex_string/>", ""},
        {hex("<sha256 data=''/>"), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {hex("<sha256 data='abc'/>"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"<buffer_size data=''/>", "0"},
        {"<buffer_size data='abc'/>", "3"},
        {"<buffer_size><data><from_base64 base64='AAEC'/></data></buffer_size>", "3"},
        {"<to_hex_string data='Ж'/>", "D096"},

        // Worked by hand: 3*1 + 9*2 = 21, remainder 10; 3*3 + 9*4 = 45, remainder 1.
        {"<uin_check_summ uin='39'/>", "1"},
        // 2 + 16 + 3 = 21 and 6 + 32 + 5 = 43: remainder 10 twice.
        {"<uin_check_summ uin='281'/>", "0"},
        {"<uin_check_summ uin='1234567890123456789'/>", "9"},
        // 1 + 2*2 + ... : 5 gives 5, 11 gives 1*1 + 1*2 = 3.
        {"<uin_check_summ uin='5'/>", "5"},
        {"<uin_check_summ uin='11'/>", "3"},
        {"<uin_check_summ uin=''/>", "0"},
        {"<uin_check_summ uin='12a4'/>", "!workflow:21"},
        {"<uin_check_summ uin='12 4'/>", "!workflow:21"},

        {"<calculate_discount amount='999' discount='15'/>", "149"},
        {"<calculate_discount amount='-999' discount='15'/>", "-149"},
        {"<calculate_discount amount='9223372036854775807' discount='50'/>", "4611686018427387903"},
        {"<calculate_discount amount='9223372036854775807' discount='100'/>", "9223372036854775807"},
        {"<calculate_discount amount='-9223372036854775808' discount='100'/>", "-9223372036854775808"},
        {"<calculate_discount amount='9223372036854775807' discount='101'/>", "!workflow:21"},
        {"<calculate_discount amount='-9223372036854775808' discount='-100'/>", "!workflow:21"},
        {"<calculate_discount amount='x' discount='1'/>", "!bad_lexical_cast"},

        {"<calculate_discount_multiplier discount='1'/>", "0.98999999999999999"},
        {"<calculate_discount_multiplier discount='10'/>", "0.90000000000000002"},
        {"<calculate_discount_multiplier discount='99'/>", "0.01"},
        {"<calculate_discount_multiplier discount='0'/>", "!workflow:21"},
        {"<calculate_discount_multiplier discount='100'/>", "!workflow:21"},
        {"<calculate_discount_multiplier/>", "!workflow:21"},
    });
}

// Random bytes of many lengths, read by coreutils, xxd and Python next to
// ours; the bytes reach the actions through coreutils' Base64.
TEST(TextActionsTest, AgreesWithCoreutilsXxdAndPython) {
    ::nuvex::orvo::testing::TempDir dir;
    // Fixed, so that every run tests the same bytes.
    std::mt19937 random(1217);
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 40; ++i) {
        // 7 and 97 share no factor, so the forty lengths all differ: 0, 7, 14 up to 91, then 1, 8
        // and so on, at most 92. They include each remainder by 3, and so each kind of Base64
        // padding.
        std::string bytes(static_cast<std::size_t>(i * 7 % 97), '\0');
        // Keeps the low eight bits of each number, so zero bytes, line ends and bytes above 0x7F
        // all occur.
        for (auto& byte : bytes) byte = static_cast<char>(random());
        files.push_back(dir / ("f" + std::to_string(i)));
        // Binary mode keeps the bytes as they are, and the temporary stream closes the file before
        // the tools open it.
        std::ofstream(files.back(), std::ios::binary) << bytes;
    }
    std::string script;
    std::string paths;
    for (const auto& file : files) {
        const auto quoted = ::nuvex::orvo::testing::shellQuote(file.string());
        // One line each, also for the empty file.
        auto line = [](const std::string& command) { return "printf '%s\\n' \"$(" + command + ")\"; "; };
        // Prints four lines per file in a fixed order: Base64, Base64 wrapped at 16, hexadecimal
        // and SHA-256. Later code finds them at i * 4 to i * 4 + 3. The wrapped form has its line
        // ends turned into "|", a character Base64 does not use, to stay on one line. With at most
        // 92 bytes, xxd's 1000 columns also give one line.
        script += line("base64 -w0 " + quoted) + line("base64 -w 16 " + quoted + " | tr '\\n' '|'") +
                  line("xxd -u -p -c 1000 " + quoted) + line("sha256sum " + quoted + " | cut -d' ' -f1") +
                  "\n";
        // Unquoted, unlike in the script: Python gets these as data, one path to a line, and no
        // shell reads them.
        paths += file.string() + "\n";
    }
    auto result = ::nuvex::orvo::testing::runShell(script);
    ASSERT_EQ(result.exitCode, 0) << result.out;
    const auto quotes = python(
        "import sys, urllib.parse\n"
        "for path in sys.stdin.read().splitlines():\n"
        "    print(urllib.parse.quote(open(path, 'rb').read(), safe=''))\n",
        paths);
    // Checked before the loop below, which takes quotes[i] for file i.
    ASSERT_EQ(quotes.size(), files.size());
    std::vector<std::string> lines;
    // The piece after the last newline is left in; it is harmless, because lines are found by
    // index.
    boost::algorithm::split(lines, result.out, [](char c) { return c == '\n'; });
    std::vector<Row> rows;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Makes sure that all four lines of file i exist before they are read.
        ASSERT_GT(lines.size(), i * 4 + 3);
        const auto& base64 = lines[i * 4];
        auto wrapped = lines[i * 4 + 1];
        // Turns each mark into a carriage return and line feed. They are written as character
        // references because an XML parser changes a bare line end in an attribute into a space.
        boost::algorithm::replace_all(wrapped, "|", "&#13;&#10;");
        auto hexText = lines[i * 4 + 2];
        boost::algorithm::replace_all(hexText, "\n", "");
        std::string sha;
        // sha256sum prints lower case, while to_hex_string gives upper case; digits stay as they
        // are.
        for (const char c : lines[i * 4 + 3]) sha.push_back(static_cast<char>(std::toupper(c)));
        const auto& quoted = quotes[i];
        // Random bytes cannot stand in XML, where a zero byte is not even allowed. Base64's
        // letters, digits, "+", "/" and "=" need no escaping in an attribute.
        const auto bytes = "<from_base64 base64='" + base64 + "'/>";
        // Decodes and encodes again, which must restore the tool's text with its padding; the
        // empty file gives "".
        rows.push_back({"<to_base64><bytes>" + bytes + "</bytes></to_base64>", base64});
        // Decodes the form with line breaks in it and compares the bytes with xxd's.
        rows.push_back({hex("<from_base64 base64='" + wrapped + "'/>"), hexText});
        rows.push_back({hex("<sha256><data>" + bytes + "</data></sha256>"), sha});
        // to_string must hand over the buffer's bytes unchanged, for url_encode to work on the
        // same bytes Python read. With safe='' Python also escapes "/", as ours does.
        rows.push_back(
            {"<url_encode><str><to_string><value>" + bytes + "</value></to_string></str></url_encode>",
             quoted});
        // The size on disk is the reference, independent of the Base64 text.
        rows.push_back({"<buffer_size><data>" + bytes + "</data></buffer_size>",
                        std::to_string(std::filesystem::file_size(files[i]))});
    }
    // Five rows for each of the forty files, 200 in one run.
    expectRows(rows);
}

// A size beyond 32 bits is refused rather than wrapped (no test allocates
// four gigabytes).
TEST(TextActionsTest, BufferSizeStaysWithin32Bits) {
    // Passes the size as a plain number. The largest 32-bit value comes through unchanged, and
    // 2^32, one more, must throw; the shift needs a 64-bit size_t.
    EXPECT_EQ(text::bufferSize(0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_THROW(text::bufferSize(std::size_t{1} << 32), boost::numeric::positive_overflow);
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test::utility_actions_test
