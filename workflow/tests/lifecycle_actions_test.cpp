// The rules of the lifecycle and history actions that need no run-time:
// unique attachment names, EPGU order numbers and extra data, and the EPGU
// history readers. The actions themselves run against the core's run-time
// in the core's tests.
#include "workflow/lifecycle_actions.h"

#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "utils/errors/workflow.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/uuid/string_generator.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>

namespace nuvex::orvo::workflow::lifecycle {
namespace {

using ::nuvex::orvo::testing::ThrowsError;

TEST(UniqueAttachmentIdsTest, NamesAreSafeAndNeverEqual) {
    struct Row {
        const char* name;
        std::vector<std::string> ids;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"spaces and a leading digit", {"a b.pdf", "a b.pdf", "1.txt"}, {"a_b_1.pdf", "a_b_2.pdf", "_1.txt"}},
        // A number skips a name the list already holds.
        {"a numbered name is taken", {"x.pdf", "x.pdf", "x_1.pdf"}, {"x_2.pdf", "x_3.pdf", "x_1.pdf"}},
        {"numbered names repeat too",
         {"x_1.pdf", "x.pdf", "x_1.pdf", "x.pdf"},
         {"x_1_1.pdf", "x_1.pdf", "x_1_2.pdf", "x_2.pdf"}},
        {"numbered names of both kinds", {"a", "a", "a_1", "a_1"}, {"a_1", "a_2", "a_1_1", "a_1_2"}},
        {"only an extension", {".pdf"}, {"_.pdf"}},
        {"separators", {"a/b:c"}, {"a_b_c"}},
        {"every special character", {R"(!#$%&'()*+,/:;<=>?@`{}"[]^|~\z)"}, {std::string(29, '_') + "z"}},
        {"a leading hyphen", {"-x"}, {"_-x"}},
        {"no extension", {"a", "a"}, {"a_1", "a_2"}},
        {"the empty name", {"", ""}, {"__1", "__2"}},
        {"empty list", {}, {}},
        {"no duplicates", {"b.txt", "c.txt"}, {"b.txt", "c.txt"}},
        // Code points, not bytes: the numero sign and a no-break space are
        // one underscore each, Cyrillic letters stay.
        {"UTF-8", {"Акт №5 от\u00a0мая.pdf"}, {"Акт__5_от_мая.pdf"}},
        {"Unicode white space", {"a\u2003b\u3000c"}, {"a_b_c"}},
        {"control characters",
         {"a\tb\x01"
          "c\x7f"
          "d\u0085e"},
         {"a_b_c_d_e"}},
        {"bytes that are no UTF-8",
         {"a\xff\xfe"
          "b"},
         {"a__b"}},
        {"letters of other scripts stay", {"日本.txt", "日本.txt"}, {"日本_1.txt", "日本_2.txt"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto names = uniqueAttachmentIds(row.ids);
        EXPECT_EQ(names, row.expected);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    }
}

// An archive that Python's zipfile writes with these names holds each once.
TEST(UniqueAttachmentIdsTest, AnArchiveTakesEveryName) {
    const auto names = uniqueAttachmentIds({"x.pdf", "x.pdf", "x_1.pdf", "a b.pdf", "a b.pdf", "a_b_1.pdf",
                                            "Акт №1.pdf", "Акт №1.pdf", "Акт _1.pdf", "", ".", ".."});
    ::nuvex::orvo::testing::TempDir dir;
    {
        std::ofstream list(dir.path() / "names.txt", std::ios::binary);
        for (const auto& name : names) list << name << '\n';
    }
    std::ofstream(dir.path() / "check.py") << R"(import io, sys, warnings, zipfile
warnings.simplefilter("error")
with open(sys.argv[1], encoding="utf-8") as listed:
    names = listed.read().splitlines()
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w") as archive:
    for name in names:
        archive.writestr(name, name)
with zipfile.ZipFile(buffer) as archive:
    read = archive.namelist()
    assert read == names, read
    assert len(set(read)) == len(read), read
    for name in names:
        assert archive.read(name).decode("utf-8") == name, name
)";
    const std::string command = std::string(ORVO_PYTHON3) + " -B " + (dir.path() / "check.py").string() +
                                " " + (dir.path() / "names.txt").string();
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(EpguStatusTest, OrderNumbersAreWholeSigned64BitNumbers) {
    EXPECT_EQ(parseOrderId("42"), 42);
    EXPECT_EQ(parseOrderId("-7"), -7);
    EXPECT_EQ(parseOrderId("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    for (const char* bad : {"", "12a", " 1", "1.5", "9223372036854775808", "-9223372036854775809"})
        EXPECT_THROW(parseOrderId(bad), boost::bad_lexical_cast) << bad;
}

TEST(EpguStatusTest, ExtraDataIsAJsonObjectOrNothing) {
    EXPECT_EQ(epguExtra(""), std::nullopt);
    EXPECT_EQ(epguExtra("{}"), std::nullopt);
    EXPECT_EQ(epguExtra("{ }"), "{ }");
    EXPECT_EQ(epguExtra(R"({"a": [1, {"b": null}]})"), R"({"a": [1, {"b": null}]})");
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    const std::string tooDeepForTheRequest = R"({"a":)" + std::string(150, '[') + std::string(150, ']') + "}";
    for (const std::string& bad :
         {std::string("[1]"), std::string("not json"), std::string("\"text\""), std::string("{\"a\": 1"),
          std::string("{} {}"), deep, tooDeepForTheRequest})
        EXPECT_THAT([&] { epguExtra(bad); }, ThrowsError(errorCategory(), Error::InvalidArgumentValue))
            << bad.substr(0, 20);
}

EpguHistoryItem sample() {
    EpguHistoryItem item;
    item.history_item_id = boost::uuids::string_generator()("11111111-2222-4333-8444-555555555555");
    item.workflow_id = boost::uuids::string_generator()("66666666-7777-4888-9999-aaaaaaaaaaaa");
    item.time = boost::posix_time::time_from_string("2026-03-04 05:06:07");
    item.order_id = -12;
    item.event_type = "SEND";
    item.status = "OK";
    item.message = "sent";
    item.extra_data = R"({"a": {"b": 5, "f": 1.5, "e": 1e2, "t": true, "s": "x\u0000y", "n": null,
        "l": [1], "big": 9223372036854775808, "huge": 18446744073709551616, "neg": -9223372036854775809},
        "": {"": 3}})";
    return item;
}

std::string typeOf(const std::any& value) {
    return value.has_value() ? value.type().name() : "empty";
}

TEST(EpguHistoryItemTest, FieldsByName) {
    auto item = sample();
    EXPECT_EQ(std::any_cast<boost::uuids::uuid>(epguHistoryItemField(item, "history_item_id")),
              item.history_item_id);
    EXPECT_EQ(std::any_cast<boost::uuids::uuid>(epguHistoryItemField(item, "workflow_id")), item.workflow_id);
    EXPECT_EQ(std::any_cast<boost::posix_time::ptime>(epguHistoryItemField(item, "time")), item.time);
    EXPECT_EQ(std::any_cast<std::int64_t>(epguHistoryItemField(item, "order_id")), -12);
    EXPECT_EQ(std::any_cast<std::string>(epguHistoryItemField(item, "event_type")), "SEND");
    EXPECT_EQ(std::any_cast<std::string>(epguHistoryItemField(item, "status")), "OK");
    EXPECT_EQ(std::any_cast<std::string>(epguHistoryItemField(item, "message")), "sent");
    EXPECT_EQ(std::any_cast<std::string>(epguHistoryItemField(item, "extra_data")), *item.extra_data);
    EXPECT_FALSE(epguHistoryItemField(item, "owner_name").has_value());
    EXPECT_FALSE(epguHistoryItemField(item, "person_group_id").has_value());
    EXPECT_THAT([&] { epguHistoryItemField(item, "Status"); },
                ThrowsError(errorCategory(), Error::InvalidArgumentValue));

    struct Row {
        std::optional<std::string> last, first, middle, group;
        std::string name;
    };
    const Row owners[] = {
        {{}, "Иван", {}, {}, "Иван"},
        {"Петров", {}, "Ильич", "g", "Петров Ильич"},
        {"Петров", "Иван", "Ильич", {}, "Петров Иван Ильич"},
        {{}, {}, {}, {}, ""},
        {"", "Иван", {}, {}, "Иван"},
    };
    for (const auto& row : owners) {
        item.owner = EpguHistoryOwner{row.last, row.first, row.middle, row.group};
        EXPECT_EQ(std::any_cast<std::string>(epguHistoryItemField(item, "owner_name")), row.name);
        EXPECT_EQ(epguHistoryItemField(item, "person_group_id").has_value(), row.group.has_value());
    }
    item.message.reset();
    item.extra_data.reset();
    EXPECT_FALSE(epguHistoryItemField(item, "message").has_value());
    EXPECT_FALSE(epguHistoryItemField(item, "extra_data").has_value());
}

TEST(EpguHistoryItemTest, ExtraDataByPath) {
    const auto item = sample();
    const std::any fallback = std::string("or");
    struct Row {
        const char* path;
        std::string type;  // "or" when the path leads nowhere
        std::any value;
    };
    const Row rows[] = {
        {"a.b", typeid(std::int64_t).name(), std::int64_t{5}},
        {"a.c", "or", {}},
        {"a", "empty", {}},  // an object is no value, even with a fallback
        {"a.f", typeid(double).name(), 1.5},
        {"a.e", typeid(double).name(), 100.0},
        {"a.t", typeid(bool).name(), true},
        {"a.s", typeid(std::string).name(), std::string("x")},
        {"a.n", "empty", {}},
        {"a.l", "empty", {}},
        {"a.big", "empty", {}},
        {"a.huge", typeid(double).name(), 18446744073709551616.0},
        {"a.neg", typeid(double).name(), -9223372036854775809.0},
        {"a.b.c", "or", {}},
        {"a..b", "or", {}},
        {".", typeid(std::int64_t).name(), std::int64_t{3}},
        {"", "empty", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const auto value = epguHistoryItemExtraData(item, row.path, fallback);
        if (row.type == "or") {
            EXPECT_EQ(std::any_cast<std::string>(value), "or");
            EXPECT_FALSE(epguHistoryItemExtraData(item, row.path, {}).has_value());
            continue;
        }
        EXPECT_EQ(typeOf(value), row.type);
        if (row.value.type() == typeid(std::int64_t)) {
            EXPECT_EQ(std::any_cast<std::int64_t>(value), std::any_cast<std::int64_t>(row.value));
        } else if (row.value.type() == typeid(double)) {
            EXPECT_DOUBLE_EQ(std::any_cast<double>(value), std::any_cast<double>(row.value));
        } else if (row.value.type() == typeid(bool)) {
            EXPECT_TRUE(std::any_cast<bool>(value));
        } else if (row.value.type() == typeid(std::string)) {
            EXPECT_EQ(std::any_cast<std::string>(value), std::any_cast<std::string>(row.value));
        }
    }

    auto notJson = item;
    notJson.extra_data = "{broken";
    EXPECT_EQ(std::any_cast<std::string>(epguHistoryItemExtraData(notJson, "a", fallback)), "or");
    EXPECT_FALSE(epguHistoryItemExtraData(notJson, "a", {}).has_value());

    auto none = item;
    none.extra_data.reset();
    EXPECT_EQ(std::any_cast<std::string>(epguHistoryItemExtraData(none, "a.b", fallback)), "or");
    EXPECT_THAT([&] { epguHistoryItemExtraData(none, "a.b", {}); },
                ThrowsError(errorCategory(), Error::InvalidArgumentValue));
}

}  // namespace
}  // namespace nuvex::orvo::workflow::lifecycle
