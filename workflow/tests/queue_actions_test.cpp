// The electronic-queue and licence-register actions through the run-time's
// registry: filters built from real document data (every failing shape, a
// removed item), every field of a time slot, and print forms of a set of
// three.
#include "workflow/queue_actions.h"

#include "service_test_support.h"

#include "workflow/license_actions.h"

#include <boost/uuid/string_generator.hpp>
#include <gmock/gmock.h>

namespace nuvex::orvo::workflow::test {
namespace {

using ::testing::ElementsAre;

// The shape of a well-formed simple condition, below `name`.
std::string simpleShape(const std::string& name = "simple") {
    // Each member is optional, so a row can leave one out and show what the action makes of the
    // missing child.
    return "<" + name +
           R"( type="all" min_occurs="0"><checkAllValues type="boolean" min_occurs="0"/>)"
           R"(<attributeName type="string" min_occurs="0"/><condition type="string" min_occurs="0"/>)"
           R"(<value type="string" min_occurs="0"/></)" +
           name + ">";
}

// Each root child holds the filter of one shape; the action reads the child
// it is given, or the root.
std::string filterSchema() {
    // The root has a simple condition of its own for the rows that pass no item. "ok" is the
    // well-formed shape with both children, and the children after it each give some part a
    // different kind, such as a leaf where a group belongs. The schema has to permit these shapes,
    // since the data of each row is loaded under it before the action runs.
    return "<document_data>" + simpleShape() + R"(<ok type="all" min_occurs="0">)" + simpleShape() +
           R"(<union type="all" min_occurs="0"><unionKind type="string" min_occurs="0"/>)"
           R"(<subs type="all" min_occurs="0" max_occurs="*">)" +
           simpleShape() +
           R"(</subs></union></ok>)"
           R"(<leafSimple type="all" min_occurs="0"><simple type="string" min_occurs="0"/></leafSimple>)"
           R"(<oneOfSimple type="all" min_occurs="0"><simple type="one_of" min_occurs="0">)"
           R"(<a type="string"/><b type="all"><c type="string" min_occurs="0"/></b></simple></oneOfSimple>)"
           R"(<leafUnion type="all" min_occurs="0"><union type="string" min_occurs="0"/></leafUnion>)"
           R"(<intKind type="all" min_occurs="0"><union type="all" min_occurs="0">)"
           R"(<unionKind type="integer" min_occurs="0"/></union></intKind>)"
           R"(<leafSubs type="all" min_occurs="0"><union type="all" min_occurs="0">)"
           R"(<unionKind type="string" min_occurs="0"/><subs type="string" min_occurs="0" max_occurs="*"/>)"
           R"(</union></leafSubs>)"
           R"(<badSub type="all" min_occurs="0"><union type="all" min_occurs="0">)"
           R"(<unionKind type="string" min_occurs="0"/><subs type="all" min_occurs="0" max_occurs="*">)"
           R"(<simple type="string" min_occurs="0"/><other type="string" min_occurs="0"/></subs></union></badSub>)"
           R"(<odd type="all" min_occurs="0"><simple type="all" min_occurs="0">)"
           R"(<checkAllValues type="string" min_occurs="0"/><attributeName type="integer" min_occurs="0"/>)"
           R"(<condition type="string" min_occurs="0"/><value type="string" min_occurs="0"/></simple>)"
           R"(<union type="all" min_occurs="0"><unionKind type="string" min_occurs="0"/></union></odd>)"
           "</document_data>";
}

// The expected text is "null" for no filter, "(name code 'value')" for one condition, "AND[...]"
// or "OR[...]" for a union with its parts separated by semicolons, and "!aw:N" for an error. In
// these rows "equals" has code 0 and "contains" code 6.
struct FilterRow {
    const char* what;
    std::string data;  // document data JSON
    std::string item;  // path of the item given; empty: none (the root)
    std::string expected;
};

// The members are pasted in as raw JSON, so the caller writes the quotes and commas between them.
std::string simpleJson(const std::string& members) {
    return R"({"simple":{)" + members + "}}";
}

TEST(QueueActionsTest, FiltersFromDocumentItems) {
    // Gives "(region 0 '77')" on its own; rows that add checkAllValues to it show the effect of
    // that one member.
    const std::string complete = R"("attributeName":"region","condition":"equals","value":"77")";
    const std::string sub = R"({"simple":{"attributeName":"a","condition":"contains","value":"x"}})";
    // An empty operand still counts as a value, so this part stays in a union as "b 0 ''".
    const std::string sub2 = R"({"simple":{"attributeName":"b","condition":"equals","value":""}})";
    // "like" is not a condition the action knows, so this part vanishes from a union without an
    // error.
    const std::string dropped = R"({"simple":{"attributeName":"c","condition":"like","value":"y"}})";
    // Two kinds of failure are kept apart. An unusable simple condition only drops out: the AND
    // row passes three subs and gets "AND[a 6 'x'; b 0 '']", and a union left with no parts is
    // "null". A wrong structure is an error: "!aw:1" for a child of the wrong kind, "!aw:4" for a
    // missing unionKind. When simple is present the union is not consulted, so an empty simple
    // beside an empty union gives "null" and not the missing-kind error. Kinds other than exactly
    // "AND", such as "and" or "", give OR.
    const FilterRow rows[] = {
        {"neither child", "{}", "", "null"},
        {"complete simple", simpleJson(complete), "", "(region 0 '77')"},
        {"contains", simpleJson(R"("attributeName":"n","condition":"contains","value":"v")"), "",
         "(n 6 'v')"},
        {"checkAllValues true", simpleJson(R"("checkAllValues":true,)" + complete), "", "null"},
        {"checkAllValues false", simpleJson(R"("checkAllValues":false,)" + complete), "", "(region 0 '77')"},
        {"checkAllValues without a value", simpleJson(R"("checkAllValues":null,)" + complete), "",
         "(region 0 '77')"},
        {"condition in other case", simpleJson(R"("attributeName":"n","condition":"Equals","value":"v")"), "",
         "null"},
        {"unknown condition", simpleJson(R"("attributeName":"n","condition":"not_equals","value":"v")"), "",
         "null"},
        {"empty condition", simpleJson(R"("attributeName":"n","condition":"","value":"v")"), "", "null"},
        {"empty operand is used", simpleJson(R"("attributeName":"n","condition":"equals","value":"")"), "",
         "(n 0 '')"},
        {"operand without a value", simpleJson(R"("attributeName":"n","condition":"equals","value":null)"),
         "", "null"},
        {"missing attribute name", simpleJson(R"("condition":"equals","value":"v")"), "", "null"},
        {"children of other kinds drop the condition",
         R"({"odd":{"simple":{"checkAllValues":"true","attributeName":1,"condition":"equals","value":"v"}}})",
         "odd", "null"},
        {"simple wins over a malformed union", R"({"odd":{"simple":{},"union":{}}})", "odd", "null"},
        {"simple wins over a union", R"({"ok":{"simple":{)" + complete + R"(},"union":{"unionKind":"AND"}}})",
         "ok", "(region 0 '77')"},
        {"AND union",
         R"({"ok":{"union":{"unionKind":"AND","subs":[)" + sub + "," + dropped + "," + sub2 + "]}}}", "ok",
         "AND[a 6 'x'; b 0 '']"},
        {"lower-case and", R"({"ok":{"union":{"unionKind":"and","subs":[)" + sub + "]}}}", "ok",
         "OR[a 6 'x']"},
        {"empty kind", R"({"ok":{"union":{"unionKind":"","subs":[)" + sub + "]}}}", "ok", "OR[a 6 'x']"},
        {"union without subs", R"({"ok":{"union":{"unionKind":"AND"}}})", "ok", "null"},
        {"subs that all drop out", R"({"ok":{"union":{"unionKind":"AND","subs":[)" + dropped + "]}}}", "ok",
         "null"},
        // The failing shapes.
        {"simple is a leaf", R"({"leafSimple":{"simple":"x"}})", "leafSimple", "!aw:1"},
        {"simple is a one-of", R"({"oneOfSimple":{"simple":{"b":{}}}})", "oneOfSimple", "!aw:1"},
        {"union is a leaf", R"({"leafUnion":{"union":"x"}})", "leafUnion", "!aw:1"},
        {"union without a kind", R"({"ok":{"union":{"subs":[)" + sub + "]}}}", "ok",
         "!aw:4 [invalid path: 'unionKind']"},
        {"kind is no string item", R"({"intKind":{"union":{"unionKind":1}}})", "intKind", "!aw:1"},
        {"kind without a value", R"({"ok":{"union":{"unionKind":null,"subs":[)" + sub + "]}}}", "ok",
         "!aw:1"},
        {"a sub that is a leaf", R"({"leafSubs":{"union":{"unionKind":"AND","subs":["x"]}}})", "leafSubs",
         "!aw:1"},
        {"a sub without simple", R"({"badSub":{"union":{"unionKind":"AND","subs":[{"other":"x"}]}}})",
         "badSub", "!aw:1"},
        {"a sub whose simple is a leaf",
         R"({"badSub":{"union":{"unionKind":"AND","subs":[{"simple":"x"}]}}})", "badSub", "!aw:1"},
        {"an item that is a leaf has no children", R"({"leafSimple":{"simple":"x"}})", "leafSimple.simple",
         "null"},
    };
    ActionBench bench;
    bench.define("f", filterSchema());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A workflow of its own for each row, so the data of one cannot reach the next.
        const auto flow = bench.create("f", row.data);
        Arguments arguments;
        // With an empty path no argument is bound at all, which makes the action read the root.
        if (!row.item.empty()) {
            ItemHandle handle;
            flow->withData([&](Data& data) {
                // The item is looked up inside withData, which gives access to the document, and
                // only the handle is carried out.
                handle = ItemHandle(data.document->data.itemByPath(nullptr, 0, row.item));
            });
            // A mistyped path would give a null handle, and the row would quietly test the root
            // instead. The ASSERT ends the whole test, not just this row.
            ASSERT_FALSE(handle.isNull()) << row.item;
            arguments.emplace_back("item", handle);
        }
        EXPECT_EQ(bench.text(flow, "make_filter_from_document_item", arguments), row.expected);
    }
    const auto flow = bench.create("f");
    EXPECT_EQ(bench.text(flow, "make_empty_filter"), "null");
    // Naming an existing child by its text is refused: the item must be a handle.
    EXPECT_EQ(bench.text(flow, "make_filter_from_document_item", {{"item", std::string("ok")}}), "!aw:1");
}

// Uses one handle in three situations: while its item is in place, against a second workflow, and
// after the item is removed. The last two must give "null", the same as having no filter, and not
// an error or stale data.
TEST(QueueActionsTest, AnItemThatLeftItsDocumentIsNeverFollowed) {
    ActionBench bench;
    bench.define("f", filterSchema());
    const auto flow =
        bench.create("f", R"({"ok":{"simple":{"attributeName":"n","condition":"equals","value":"v"}}})");
    ItemHandle handle;
    flow->withData([&](Data& data) {
        // The null handle stands for the root, so this finds the root's first "ok" child.
        handle = action::detail::documentDataItem(*data.document, ItemHandle(), 0, "ok");
    });
    // Shows that the handle works to begin with; without this the "null" results below would prove
    // nothing.
    EXPECT_EQ(bench.text(flow, "make_filter_from_document_item", {{"item", handle}}), "(n 0 'v')");
    // An item of another workflow's document is not this one's.
    const auto other = bench.create("f");
    EXPECT_EQ(bench.text(other, "make_filter_from_document_item", {{"item", handle}}), "null");
    // Removed: nothing is read through the handle, and the root has no filter.
    flow->withData(
        [&](Data& data) { action::detail::removeDocumentDataItem(*data.document, ItemHandle(), "ok", 0); });
    EXPECT_EQ(bench.text(flow, "make_filter_from_document_item", {{"item", handle}}), "null");
    EXPECT_EQ(bench.text(flow, "make_filter_from_document_item", {{"item", ItemHandle()}}), "null");
}

// --- time slots ---------------------------------------------------------------

boost::uuids::uuid id(const char* text) {
    // The generator throws on malformed text, so a typing mistake in a test id fails at once.
    return boost::uuids::string_generator()(std::string(text));
}

// The order here fixes the order of both expected lists below: the fourth name, officeId, is
// compared with the fourth text. A name added here needs an entry at the same place in each list.
const char* const kSlotFields[] = {"scheduleTimeslotId", "start",         "duration",   "officeId",
                                   "bookingId",          "state",         "workflowId", "esiaId",
                                   "serviceFrguCode",    "address",       "epguStatus", "epguStatusCode",
                                   "epguStatusMessage",  "hasWorkflowId", "orderId",    "bookingWorkflowId"};

TEST(QueueActionsTest, EveryFieldOfATimeSlot) {
    // Each member gets a value of its own, so a field that reads its neighbour's member shows up
    // as a wrong text. The prefix in the expected texts gives the type: "u:" for a UUID, "t:" for
    // a time, "u32:" for a number and "s:" for a string.
    ScheduleTimeSlot full;
    full.scheduleTimeslotId = id("11111111-2222-3333-4444-555555555555");
    full.start = boost::posix_time::ptime(boost::gregorian::date(2026, 3, 4), boost::posix_time::hours(9));
    full.duration = 1800;
    full.officeId = id("aaaaaaaa-0000-0000-0000-000000000001");
    full.state = ScheduleTimeSlotState::PreBooked;
    full.address = "Москва, ул. Льва Толстого, 16";
    full.bookingId = "B-7";
    full.orderId = "O-9";
    full.workflowId = id("bbbbbbbb-0000-0000-0000-000000000002");
    full.esiaId = "1000299353";
    full.serviceFrguCode = "10000000367";
    full.epguStatusCode = "2";
    full.epguStatusMessage = "принято";
    full.epguStatus = "ACCEPTED";
    full.bookingWorkflowId = id("cccccccc-0000-0000-0000-000000000003");

    ActionBench bench;
    bench.define("t", "<document_data/>");
    const auto flow = bench.create("t");
    // Takes std::any so that a record and a plain string can both be passed as the slot. Errors
    // come back as text too, so one failing field does not hide the rest.
    auto fields = [&](const std::any& slot) {
        std::vector<std::string> texts;
        for (const char* field : kSlotFields)
            texts.push_back(bench.text(flow, "get_schedule_time_slot_field",
                                       {{"slot", slot}, {"field", std::string(field)}}));
        return texts;
    };
    // hasWorkflowId, the fourteenth name, is not assigned above, yet it reads "true" here and
    // "false" for the default record.
    EXPECT_THAT(fields(full),
                ElementsAre("u:11111111-2222-3333-4444-555555555555", "t:2026-03-04T09:00:00", "u32:1800",
                            "u:aaaaaaaa-0000-0000-0000-000000000001", "s:B-7", "s:PRE-BOOKED",
                            "u:bbbbbbbb-0000-0000-0000-000000000002", "s:1000299353", "s:10000000367",
                            "s:Москва, ул. Льва Толстого, 16", "s:ACCEPTED", "s:2", "s:принято", "true",
                            "s:O-9", "u:cccccccc-0000-0000-0000-000000000003"));
    // The default record, also from the empty text and when unbound.
    const std::vector<std::string> empty = {"u:00000000-0000-0000-0000-000000000000",
                                            "t:not-a-date-time",
                                            "u32:0",
                                            "u:00000000-0000-0000-0000-000000000000",
                                            "<empty>",
                                            "s:FREE",
                                            "<empty>",
                                            "!bad_optional_access",
                                            "s:",
                                            "s:",
                                            "!bad_optional_access",
                                            "!bad_optional_access",
                                            "!bad_optional_access",
                                            "false",
                                            "!bad_optional_access",
                                            "<empty>"};
    // Unset fields do not all read alike. bookingId, workflowId and bookingWorkflowId give an
    // empty value, address and serviceFrguCode an empty string, while esiaId, orderId and the
    // three epgu fields fail with bad_optional_access. A change that evens these out will break
    // this list.
    EXPECT_EQ(fields(ScheduleTimeSlot()), empty);
    // Only the empty string stands for a missing slot; the string "x" further down is a type
    // error.
    EXPECT_EQ(fields(std::string()), empty);
    EXPECT_EQ(bench.text(flow, "get_schedule_time_slot_field", {{"field", std::string("state")}}), "s:FREE");

    // The expected text comes from stateToString itself, so the loop proves only that the action
    // agrees with it. The literal spellings "FREE" and "PRE-BOOKED" are checked elsewhere in this
    // test.
    for (auto state :
         {ScheduleTimeSlotState::Free, ScheduleTimeSlotState::Booked, ScheduleTimeSlotState::Final}) {
        ScheduleTimeSlot slot;
        slot.state = state;
        EXPECT_EQ(bench.text(flow, "get_schedule_time_slot_field",
                             {{"slot", slot}, {"field", std::string("state")}}),
                  "s:" + stateToString(state));
    }
    ScheduleTimeSlot odd;
    // The cast makes a value that the conversion to text does not know. The error carries the
    // number and appears only when the state is read.
    odd.state = static_cast<ScheduleTimeSlotState>(-4);
    EXPECT_EQ(
        bench.text(flow, "get_schedule_time_slot_field", {{"slot", odd}, {"field", std::string("state")}}),
        "!aw:11 [unexpected schedule timeslot state: -4]");
    // Other fields of a slot in an unknown state still read.
    EXPECT_EQ(
        bench.text(flow, "get_schedule_time_slot_field", {{"slot", odd}, {"field", std::string("duration")}}),
        "u32:0");
    // Field names are case-sensitive, and the message repeats the name as given.
    EXPECT_EQ(
        bench.text(flow, "get_schedule_time_slot_field", {{"slot", full}, {"field", std::string("State")}}),
        "!aw:10 [Invalid timeslot field name State]");
    // An unbound field acts as an empty name, hence the message that ends in a space.
    EXPECT_EQ(bench.text(flow, "get_schedule_time_slot_field", {{"slot", full}}),
              "!aw:10 [Invalid timeslot field name ]");
    EXPECT_EQ(bench.text(flow, "get_schedule_time_slot_field",
                         {{"slot", std::string("x")}, {"field", std::string("state")}}),
              "!aw:1");
    EXPECT_EQ(stateToString(ScheduleTimeSlotState::PreBooked), "PRE-BOOKED");
}

// --- licence print forms ------------------------------------------------------

class Form final : public action::ILicensePrintForm {
public:
    Form(std::string number, std::string content, std::string type)
        : number_(std::move(number)), content_(std::move(content)), type_(std::move(type)) {}
    // This and the two getters below return references into the form, so the form has to outlive
    // their use.
    const std::string& licenseNumber() const override { return number_; }
    const std::string& printForm() const override { return content_; }
    const std::string& printFormType() const override { return type_; }

private:
    std::string number_, content_, type_;
};

// Three forms, and a count that the test may change between calls.
class Forms final : public action::ILicensePrintForms {
public:
    // Reports the adjustable number and not the size of forms_, so a test can shrink the set while
    // an enumerator is in use.
    std::uint32_t count() const override { return shown; }
    const std::string& notFoundPrintForm() const override { return notFound_; }
    std::shared_ptr<action::ILicensePrintForm> form(std::uint32_t index) const override {
        // at() throws for an index past the third form, so an enumerator that ignored the count
        // would fail loudly.
        return forms_.at(index);
    }

    std::uint32_t shown = 3;

private:
    // The length is given because the text contains a zero byte; without it the string would end
    // after "%PDF", at 4 bytes instead of 6. The first form's content below starts with a zero
    // byte and would come out empty.
    std::string notFound_ = std::string("%PDF\0\xff", 6);
    std::vector<std::shared_ptr<action::ILicensePrintForm>> forms_ = {
        std::make_shared<Form>("Л-1", std::string("\x00\x01\xfe", 3), "pdf"),
        std::make_shared<Form>("Л-2", "two", "html"), std::make_shared<Form>("Л-3", "three", "pdf")};
};

TEST(LicenseActionsTest, PrintFormsOfASetOfThree) {
    ActionBench bench;
    bench.define("t", "<document_data/>");
    const auto flow = bench.create("t");
    // Two pointers to one object: this one gives access to shown, while the next has the interface
    // type. std::any keeps the exact type it is given, so the arguments are built from the
    // interface pointer.
    auto set = std::make_shared<Forms>();
    const action::ILicensePrintFormsPtr forms = set;

    // The action returns a function that hands out the next form on each call. The cast throws if
    // the action returned anything else.
    auto enumerator = std::any_cast<std::function<std::any()>>(
        bench.call(flow, "license_print_form_enumerator", {{"print_forms", forms}}));
    EXPECT_EQ(valueText(enumerator()), "form:Л-1");
    auto copy = enumerator;  // goes on from here on its own
    EXPECT_EQ(valueText(enumerator()), "form:Л-2");
    EXPECT_EQ(valueText(enumerator()), "form:Л-3");
    // The end is lasting: asking once more still gives an empty value.
    EXPECT_EQ(valueText(enumerator()), "<empty>");
    EXPECT_EQ(valueText(enumerator()), "<empty>");
    // The copy was made after one call, so it stands at the second form although the original has
    // since run to the end.
    EXPECT_EQ(valueText(copy()), "form:Л-2");
    // The count is asked afresh on every call.
    set->shown = 1;
    // The copy is at index 2 and the count is now 1, so there is nothing to return. This must not
    // move the position: with the count back at 3, the next call still gives the form at index 2,
    // "Л-3".
    EXPECT_EQ(valueText(copy()), "<empty>");
    set->shown = 3;
    EXPECT_EQ(valueText(copy()), "form:Л-3");

    // The action is looked up by this exact spelling, so the string must stay as it is.
    EXPECT_EQ(bench.text(flow, "licese_not_found", {{"print_forms", forms}}), "false");
    // The explicit length makes the comparison cover the bytes from the zero onwards as well.
    EXPECT_EQ(bench.text(flow, "license_not_found_print_form", {{"print_forms", forms}}),
              "b:" + std::string("%PDF\0\xff", 6));

    const action::ILicensePrintFormPtr first = set->form(0);
    // The form is taken as std::any so that the calls below can also pass a null pointer and
    // strings.
    auto field = [&](std::any form, const char* name) {
        return bench.text(flow, "license_print_form_field",
                          {{"print_form", std::move(form)}, {"field", std::string(name)}});
    };
    EXPECT_EQ(field(first, "license_number"), "s:Л-1");
    // Content that starts with a zero byte must arrive whole, all three bytes of it.
    EXPECT_EQ(field(first, "print_form"), "b:" + std::string("\x00\x01\xfe", 3));
    EXPECT_EQ(field(first, "print_form_type"), "s:pdf");
    // Names must match exactly: neither a capital letter nor the spelling of the C++ getter is
    // accepted.
    EXPECT_EQ(field(first, "License_number"),
              "!aw:10 [Неверное значение аргумента field функтора license_print_form_field: License_number]");
    EXPECT_EQ(field(first, "licenseNumber"),
              "!aw:10 [Неверное значение аргумента field функтора license_print_form_field: licenseNumber]");
    // No form: the argument is named.
    EXPECT_EQ(field(action::ILicensePrintFormPtr(), "license_number"),
              "!aw:10 [Неверное значение аргумента print_form функтора license_print_form_field: пустой "
              "указатель]");
    // The empty string is treated as a null form and gives the same message, while a string with
    // text in it is a type error.
    EXPECT_EQ(field(std::string(), "license_number"),
              "!aw:10 [Неверное значение аргумента print_form функтора license_print_form_field: пустой "
              "указатель]");
    EXPECT_EQ(field(std::string("Л-1"), "license_number"), "!aw:1");
}

TEST(LicenseActionsTest, TheEmptySetAndNoSetAtAll) {
    ActionBench bench;
    bench.define("t", "<document_data/>");
    const auto flow = bench.create("t");
    // Converted to the interface pointer before it goes into std::any, which would otherwise hold
    // a pointer to the dummy class, a different type.
    const std::any dummy = action::ILicensePrintFormsPtr(std::make_shared<action::DummyLicensePrintForms>());
    // Three ways to have no forms: a set without any, a null pointer and the empty string. The
    // actions must not tell them apart.
    for (const std::any& forms :
         {dummy, std::any(action::ILicensePrintFormsPtr()), std::any(std::string())}) {
        SCOPED_TRACE(valueText(forms));
        // Even without a set the action returns a callable function, so callers can loop without
        // checking for null first.
        auto enumerator = std::any_cast<std::function<std::any()>>(
            bench.call(flow, "license_print_form_enumerator", {{"print_forms", forms}}));
        // Called twice to show that the enumerator stays at its end.
        EXPECT_FALSE(enumerator().has_value());
        EXPECT_FALSE(enumerator().has_value());
        EXPECT_EQ(bench.text(flow, "licese_not_found", {{"print_forms", forms}}), "true");
        // Only the prefix remains: the result is an empty run of bytes, not an error.
        EXPECT_EQ(bench.text(flow, "license_not_found_print_form", {{"print_forms", forms}}), "b:");
    }
    // Unbound: no set.
    EXPECT_EQ(bench.text(flow, "licese_not_found"), "true");
    // As with the other arguments, a string that is not empty is refused and not taken for a
    // missing set.
    EXPECT_EQ(bench.text(flow, "licese_not_found", {{"print_forms", std::string("x")}}), "!aw:1");
    action::DummyLicensePrintForms set;
    // The dummy answers with a null pointer for an index it does not have, where Forms above would
    // throw.
    EXPECT_EQ(set.form(0), nullptr);
    // Compares addresses, not texts: two separate dummies must return the same string object, so
    // the reference does not depend on the life of either one.
    EXPECT_EQ(&set.notFoundPrintForm(), &action::DummyLicensePrintForms().notFoundPrintForm());
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test
