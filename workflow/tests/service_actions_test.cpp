// The service actions through the run-time's registry: how each of them is
// declared, the XSD unit questions over records set here, the service
// settings readers, the additional settings beside a walk of the same JSON in
// Python, the chargeability rules over real document data, and the full
// version names.
#include "workflow/service_actions.h"

#include "service_test_support.h"

#include "testing/peer.h"
#include "testing/tree_paths.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>

#include <map>
#include <sstream>
#include <typeinfo>

namespace nuvex::orvo::workflow::test {
namespace {

using ::testing::ElementsAreArray;

// --- declarations ------------------------------------------------------------

struct Declared {
    std::vector<std::string> names;               // in declaration order
    std::map<std::string, std::string> defaults;  // name -> value as text
};

// Gives defaults of different types a form that can be compared. Text is quoted, so an empty
// default shows as '' and differs from a missing one; a workflow pointer shows just whether it is
// null; other types show their type name in angle brackets.
std::string defaultText(const std::any& value) {
    if (const auto* text = std::any_cast<std::string>(&value)) return "'" + *text + "'";
    if (const auto* workflow = std::any_cast<FlowPtr>(&value))
        return *workflow ? "a workflow" : "no workflow";
    return "<" + abstract_workflow::typeName(value.type()) + ">";
}

// The declaration of `action` when it is an object of exactly class A.
template <class A>
std::optional<Declared> declaredAs(const abstract_workflow::IFunctor<Traits>& action) {
    // The dynamic type must be A itself. A cast alone would also accept a class derived from A,
    // and a name registered with the wrong subclass would go unnoticed. After this check the cast
    // below cannot fail.
    if (typeid(action) != typeid(A)) return std::nullopt;
    const auto& typed = dynamic_cast<const A&>(action);
    Declared declared;
    // The map runs from name to index and its own order means nothing, so each name is put at its
    // index. With print_form at 0 and field at 1 the result is {"print_form", "field"}. An index
    // outside the count makes at() throw.
    declared.names.resize(typed.argumentIndexes.size());
    for (const auto& [name, index] : typed.argumentIndexes) declared.names.at(index) = name;
    // Arguments without a default leave no entry. A default has to be a literal value: std::get
    // throws if the binding holds an action instead.
    for (const auto& [index, binding] : typed.defaultArguments)
        declared.defaults[declared.names.at(index)] = defaultText(std::get<0>(binding));
    return declared;
}

using Probe = std::optional<Declared> (*)(const abstract_workflow::IFunctor<Traits>&);

// One expected declaration. The probe is a function pointer to an instance of declaredAs, which
// lets rows for unrelated action classes share one array.
struct DeclarationRow {
    const char* name;
    Probe probe;
    std::vector<std::string> names;
    std::map<std::string, std::string> defaults;
};

// For each row the name must be a functor and not a sequence, make an object of the exact class,
// and declare the listed arguments in the listed order. Definitions bind arguments by name, so a
// renamed argument or a lost default would break those that rely on it.
TEST(ServiceActionsTest, EachNameMakesItsClassWithItsArgumentsAndDefaults) {
    using namespace action;
    const std::map<std::string, std::string> noDefaults;
    const std::map<std::string, std::string> noWorkflow = {{"workflow", "no workflow"}};
    // The seven arguments about the person, the address and the group fall back to empty text.
    // Severity, category, code and description have no default and are therefore missing from this
    // map.
    const std::map<std::string, std::string> journalDefaults = {
        {"person_id", "''"},         {"event_source_ip", "''"},    {"person_last_name", "''"},
        {"person_first_name", "''"}, {"person_middle_name", "''"}, {"person_group_id", "''"},
        {"person_group_name", "''"}};
    // A new action needs a row here with its arguments in declaration order, since names are
    // compared as a sequence while defaults are compared by key.
    const DeclarationRow rows[] = {
        {"license_print_form_field",
         &declaredAs<LicensePrintFormField<Traits>>,
         {"print_form", "field"},
         noDefaults},
        {"licese_not_found", &declaredAs<LicenseNotFound<Traits>>, {"print_forms"}, noDefaults},
        {"license_not_found_print_form",
         &declaredAs<LicenseNotFoundPrintForm<Traits>>,
         {"print_forms"},
         noDefaults},
        {"license_print_form_enumerator",
         &declaredAs<LicensePrintFormEnumerator<Traits>>,
         {"print_forms"},
         noDefaults},
        {"write_journal",
         &declaredAs<WriteJournal<Traits>>,
         {"severity", "category", "code", "description", "person_id", "event_source_ip", "person_last_name",
          "person_first_name", "person_middle_name", "person_group_id", "person_group_name"},
         journalDefaults},
        {"service_settings_url",
         &declaredAs<ServiceSettingsUrl<Traits>>,
         {"settings", "default"},
         noDefaults},
        {"service_settings_sender_code",
         &declaredAs<ServiceSettingsSenderCode<Traits>>,
         {"settings", "default"},
         noDefaults},
        {"service_settings_sender_name",
         &declaredAs<ServiceSettingsSenderName<Traits>>,
         {"settings", "default"},
         noDefaults},
        {"service_settings_additional",
         &declaredAs<ServiceSettingsAdditional<Traits>>,
         {"settings", "path", "default"},
         noDefaults},
        {"check_workflow_chargeable",
         &declaredAs<CheckWorkflowChargeable<Traits>>,
         {"workflow", "settings"},
         noDefaults},
        {"get_full_workflow_version",
         &declaredAs<GetFullWorkflowVersion<Traits>>,
         {"workflow_type"},
         noDefaults},
        {"make_filter_from_document_item",
         &declaredAs<MakeFilterFromDocumentItem<Traits>>,
         {"item"},
         noDefaults},
        {"make_empty_filter", &declaredAs<MakeEmptyFilter<Traits>>, {}, noDefaults},
        {"get_schedule_time_slot_field",
         &declaredAs<GetScheduleTimeSlotField<Traits>>,
         {"slot", "field"},
         noDefaults},
        {"xsd_unit_is_signature_person_enabled",
         &declaredAs<XsdUnitIsSignaturePersonEnabled<Traits>>,
         {"workflow"},
         noWorkflow},
        {"xsd_unit_need_personal_sign_records",
         &declaredAs<XsdUnitNeedPersonalSignRecords<Traits>>,
         {"workflow"},
         noWorkflow},
        {"xsd_unit_need_personal_sign_request_data",
         &declaredAs<XsdUnitNeedPersonalSignRequestData<Traits>>,
         {"workflow"},
         noWorkflow},
        {"xsd_unit_sign_one_record", &declaredAs<XsdUnitSignOneRecord<Traits>>, {"workflow"}, noWorkflow},
        {"xsd_unit_smev3_version", &declaredAs<XsdUnitSmev3Version<Traits>>, {"workflow"}, noWorkflow},
        {"xsd_unit_is_directive_protocol",
         &declaredAs<XsdUnitIsDirectiveProtocol<Traits>>,
         {"workflow"},
         noWorkflow},
        {"xsd_unit_is_attachment_signature_person",
         &declaredAs<XsdUnitIsAttachmentSignaturePerson<Traits>>,
         {"workflow"},
         noWorkflow},
    };
    TestRuntime runtime;
    auto& functors = runtime.parser().functors;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Stops the test here, because the lookups below dereference what find() returns.
        ASSERT_TRUE(functors.contains(row.name));
        EXPECT_FALSE(runtime.parser().sequences.contains(row.name));
        auto first = functors.find(row.name)->createShared();
        const auto declared = row.probe(*first);
        // The optional is dereferenced next, so an empty one must end the test. The message shows
        // the class that was really made.
        ASSERT_TRUE(declared) << typeid(*first).name();
        EXPECT_EQ(declared->names, row.names);
        EXPECT_EQ(declared->defaults, row.defaults);
        // A fresh object for every use.
        EXPECT_NE(functors.find(row.name)->createShared(), first);
        // Lookup is case-sensitive: "write_journal" exists and "Write_journal" must not. The
        // arithmetic holds because every name in the table starts with a lower-case ASCII letter.
        std::string capitalised = row.name;
        capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
        EXPECT_FALSE(functors.contains(capitalised));
    }
    // A definition that binds a name the action does not declare fails to
    // load with abstract_workflow error 2.
    EXPECT_THROW(
        functors.find("write_journal")
            ->createShared()
            ->setArgument("person", abstract_workflow::bindLiteral<Traits>(std::any(std::string("x")))),
        Exception);
}

// --- XSD unit ---------------------------------------------------------------

const char* const kXsdActions[] = {"xsd_unit_is_directive_protocol",
                                   "xsd_unit_smev3_version",
                                   "xsd_unit_sign_one_record",
                                   "xsd_unit_need_personal_sign_request_data",
                                   "xsd_unit_need_personal_sign_records",
                                   "xsd_unit_is_attachment_signature_person",
                                   "xsd_unit_is_signature_person_enabled"};

// One record with the seven answers expected from it.
struct XsdRow {
    const char* what;
    // Empty stands for a workflow that has no record at all, which differs from a record whose
    // fields are blank.
    std::optional<XsdUnit> unit;
    std::vector<std::string> answers;  // in the order of kXsdActions
};

// Builds a record by position, so the order must follow the members of XsdUnit. The last two are
// the directive fields and may be absent.
XsdUnit unit(bool signature, bool attachment, std::string version, std::string protocol,
             std::optional<std::string> personSigns, std::optional<bool> oneRecord) {
    return XsdUnit{signature, attachment, std::move(version), std::move(protocol), std::move(personSigns),
                   oneRecord};
}

// The personal-sign and one-record questions are answered yes only when the protocol is exactly
// "DIRECTIVE". SIGN_ALL then covers both request data and records, while SIGN_REQUEST_DATA and
// SIGN_RECORD_CONTENT cover one each. The attachment and signature flags and the version are
// reported whatever the protocol is. A missing record or field answers false or empty text and is
// no error.
TEST(ServiceActionsTest, XsdUnitQuestionsOverTheRecordOfTheNamedWorkflow) {
    // Taking the SMEV row as an example: the version "1.2" and both flags come through, yet
    // SIGN_ALL and the one-record flag count for nothing because the protocol is another one.
    // Texts carry the prefix "s:", truth values have none.
    const XsdRow rows[] = {
        {"no record", std::nullopt, {"false", "s:", "false", "false", "false", "false", "false"}},
        {"directive, signs all, one record",
         unit(true, false, "1.3", "DIRECTIVE", "SIGN_ALL", true),
         {"true", "s:1.3", "true", "true", "true", "false", "true"}},
        {"directive, request data",
         unit(false, false, "", "DIRECTIVE", "SIGN_REQUEST_DATA", false),
         {"true", "s:", "false", "true", "false", "false", "false"}},
        {"directive, record content",
         unit(false, false, "", "DIRECTIVE", "SIGN_RECORD_CONTENT", std::nullopt),
         {"true", "s:", "false", "false", "true", "false", "false"}},
        {"directive without directive fields",
         unit(false, false, "", "DIRECTIVE", std::nullopt, std::nullopt),
         {"true", "s:", "false", "false", "false", "false", "false"}},
        {"lower-case protocol is not the directive one",
         unit(false, true, "", "directive", "SIGN_ALL", true),
         {"false", "s:", "false", "false", "false", "true", "false"}},
        {"another protocol ignores the directive fields",
         unit(true, true, "1.2", "SMEV", "SIGN_ALL", true),
         {"false", "s:1.2", "false", "false", "false", "true", "true"}},
        {"signature values compare with case",
         unit(false, false, "", "DIRECTIVE", "sign_all", true),
         {"true", "s:", "true", "false", "false", "false", "false"}},
    };
    ActionBench bench;
    bench.define("t", "<document_data/>");
    // The action runs in a workflow without a record; the answers come from
    // the workflow its argument names.
    const auto runner = bench.create("t");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new target for each row, so a record set by one row cannot answer for the next.
        const auto target = bench.create("t");
        // For the first row this assigns an empty optional, which is the case without a record.
        target->withData([&](Data& data) { data.xsdUnit = row.unit; });
        std::vector<std::string> answers;
        for (const char* name : kXsdActions)
            answers.push_back(bench.text(runner, name, {{"workflow", target}}));
        EXPECT_THAT(answers, ElementsAreArray(row.answers));
    }
    // Unbound, the running workflow's own record; a text other than the
    // empty one cannot name a workflow.
    runner->withData([&](Data& data) { data.xsdUnit = unit(false, false, "9", "DIRECTIVE", {}, {}); });
    // The runner had no record until the line above, so "9" can only come from the running
    // workflow and not from a target used in the loop.
    EXPECT_EQ(bench.text(runner, "xsd_unit_smev3_version"), "s:9");
    // Empty text counts as no workflow named, and the question falls back to the runner, whose
    // protocol is DIRECTIVE.
    EXPECT_EQ(bench.text(runner, "xsd_unit_is_directive_protocol", {{"workflow", std::string()}}), "true");
    EXPECT_EQ(bench.text(runner, "xsd_unit_is_directive_protocol", {{"workflow", std::string("t")}}),
              "!aw:1");
    // A result beginning with "!" is a failure, given as category and code. An integer fails with
    // the same code as the text "t" and also reports the type it was given.
    EXPECT_EQ(bench.text(runner, "xsd_unit_smev3_version", {{"workflow", 5}}), "!aw:1 [value.type=int]");
}

// --- service settings -------------------------------------------------------

action::ServiceSettingsPtr settings(std::optional<std::string> url, std::optional<std::string> code,
                                    std::optional<std::string> name,
                                    std::optional<std::string> additional = {}) {
    // Fills the record by position: url, sender code, sender name, additional settings. Passing {}
    // leaves a field absent, whereas "" stores an empty text, and the tests below depend on that
    // difference.
    return std::make_shared<action::ServiceSettings>(
        action::ServiceSettings{std::move(url), std::move(code), std::move(name), std::move(additional)});
}

// Three cases are kept apart: no record, a record with an absent field, and a field holding empty
// text. No record is an error even when a default is bound. An absent field yields the default.
// Empty text yields the default for the URL but is returned as it is for the sender code and name.
TEST(ServiceActionsTest, SettingsFieldsWithTheirFallback) {
    // A null pointer of the right type, so conversion succeeds and the action itself has to notice
    // that there is no record.
    const auto none = action::ServiceSettingsPtr();
    const auto absent = settings({}, {}, {});
    const auto blank = settings("", "", "");
    const auto full = settings("https://svc.example/api", "SND-1", "Отправитель");
    // The settings are held as std::any because rows also pass texts and an integer in place of a
    // record.
    struct Row {
        const char* action;
        std::any settings;
        std::string expected;
    };
    // Compare the blank rows: the URL gives "s:fallback", while the sender code gives "s:", an
    // empty text that was really stored.
    const Row rows[] = {
        {"service_settings_url", none, "!workflow:13"},
        {"service_settings_url", absent, "s:fallback"},
        {"service_settings_url", blank, "s:fallback"},
        {"service_settings_url", full, "s:https://svc.example/api"},
        {"service_settings_sender_code", none, "!workflow:13"},
        {"service_settings_sender_code", absent, "s:fallback"},
        {"service_settings_sender_code", blank, "s:"},
        {"service_settings_sender_code", full, "s:SND-1"},
        {"service_settings_sender_name", none, "!workflow:13"},
        {"service_settings_sender_name", absent, "s:fallback"},
        {"service_settings_sender_name", blank, "s:"},
        {"service_settings_sender_name", full, "s:Отправитель"},
        // The empty text is no record; other texts and types do not convert.
        {"service_settings_url", std::string(), "!workflow:13"},
        {"service_settings_sender_code", std::string("SND-1"), "!aw:1"},
        {"service_settings_sender_name", std::int64_t{1}, "!aw:1 [value.type=long]"},
    };
    ActionBench bench;
    bench.define("t", "<document_data/>");
    const auto flow = bench.create("t");
    // "default" is bound in each row, so the rows that expect an error also show that a default
    // does not hide a missing or unconvertible record.
    for (const auto& row : rows)
        EXPECT_EQ(
            bench.text(flow, row.action, {{"settings", row.settings}, {"default", std::string("fallback")}}),
            row.expected)
            << row.action << " " << valueText(row.settings);
    // Unbound, "default" is the empty text.
    EXPECT_EQ(bench.text(flow, "service_settings_url", {{"settings", absent}}), "s:");
}

// Each (JSON text, path) read by the action and by the Python walk.
TEST(ServiceActionsTest, AdditionalSettingsReadAsAWalkOfTheSameJsonReadsThem) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"a":{"b":5}})", "a.b"},
        {R"({"a":{"b":5}})", "a.c"},
        {R"({"a":{"b":5}})", "a"},
        {R"({"a":2147483647})", "a"},
        {R"({"a":2147483648})", "a"},
        {R"({"a":-2147483648})", "a"},
        {R"({"a":-2147483649})", "a"},
        {R"({"a":18446744073709551615})", "a"},
        {R"({"a":100000000000000000000})", "a"},
        {R"({"a":-100000000000000000000})", "a"},
        {R"({"a":1.5})", "a"},
        {R"({"a":1e2})", "a"},
        {R"({"a":-0.25})", "a"},
        {R"({"a":true})", "a"},
        {R"({"a":false})", "a"},
        {R"({"a":"x"})", "a"},
        {R"({"a":"до\u0000после"})", "a"},
        {R"({"a":null})", "a"},
        {R"({"a":[1,2]})", "a"},
        {R"({"a":{}})", "a"},
        {R"([{"a":1}])", "a"},
        {R"("a")", "a"},
        {"not json", "a"},
        {R"({"a":1,})", "a"},
        {"", "a"},
        // The first root member of the name that leads to the end wins; deeper
        // down only the first member of a name is looked at.
        {R"({"a":{"c":1},"a":{"b":2}})", "a.b"},
        {R"({"a":3,"a":{"b":4}})", "a.b"},
        {R"({"a":{"b":{"x":1},"b":{"c":7}}})", "a.b.c"},
        {R"({"a":{"b":1},"a":{"b":2}})", "a.b"},
        // Empty names match members with an empty name only.
        {R"({"a":{"":{"b":8}}})", "a..b"},
        {R"({"":9})", "."},
        {R"({"":{"":10}})", "."},
        {R"({"a.b":11})", "a.b"},
        {R"({"A":{"b":1}})", "a.b"},
        {R"({"a":{"b":{"c":{"d":"deep"}}}})", "a.b.c.d"},
        {R"({"a":"x"})", "a.b"},
    };
    ActionBench bench;
    bench.define("t", "<document_data/>");
    const auto flow = bench.create("t");
    // Both sides get the same rows in the same order, because the answers are later matched by
    // position alone.
    boost::json::array input;
    std::vector<std::string> ours;
    for (const auto& [text, path] : rows) {
        input.push_back(boost::json::array{boost::json::string(text), boost::json::string(path)});
        // The settings record has nothing but its additional text, so whatever comes back is from
        // the JSON or is the default.
        std::string value = bench.text(flow, "service_settings_additional",
                                       {{"settings", settings({}, {}, {}, text)},
                                        {"path", path},
                                        {"default", std::string("<default>")}});
        // The default is a text and comes back as "s:<default>". Without the prefix it takes the
        // form used for a path that yields no value, while a text found in the JSON keeps its
        // "s:".
        ours.push_back(value == "s:<default>" ? "<default>" : value);
    }
    // The second reader runs as a separate Python process. It receives the rows as one JSON array
    // and prints one line for each of them.
    auto walked = ::nuvex::orvo::testing::runPeer(
        {ORVO_PYTHON3, ::nuvex::orvo::testing::sourcePath("workflow/tests/peers/settings_walk.py").string()},
        [&] {
            ::nuvex::orvo::testing::PeerOptions options;
            options.input = boost::json::serialize(input);
            return options;
        }());
    // If the script fails, its error output becomes the test message and no answers are compared.
    ASSERT_EQ(walked.exitCode, 0) << walked.err;
    std::vector<std::string> theirs;
    std::istringstream lines(walked.out);
    for (std::string line; std::getline(lines, line);) theirs.push_back(line);
    // The counts must agree before the loop indexes both lists. Since answers are split at line
    // ends, an answer that contained a line break would also be caught here.
    ASSERT_EQ(theirs.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i]) << rows[i].first << " @ " << rows[i].second;

    // The rows of the rules, by value and type.
    EXPECT_EQ(ours[0], "i32:5");
    // These positions refer to the rows above, so a row inserted before them shifts the meaning.
    // Row 4 is 2147483648, one more than a signed 32-bit integer holds, and gives the default
    // instead of a wider number.
    EXPECT_EQ(ours[4], "<default>");
    // Row 10 is 1.5, which comes back as a double printed with six decimals.
    EXPECT_EQ(ours[10], "d:1.500000");
    EXPECT_EQ(ours[13], "true");
    EXPECT_EQ(ours[15], "s:x");
    // Row 16 has a zero character in the middle of its text, and the value ends there.
    EXPECT_EQ(ours[16], "s:до");
}

// Broken JSON or a path that leads nowhere gives the default. An error is left for a missing
// record, an empty path, or a value that is not a record.
TEST(ServiceActionsTest, AdditionalSettingsFailOnlyWithoutARecordOrPath) {
    ActionBench bench;
    bench.define("t", "<document_data/>");
    const auto flow = bench.create("t");
    // Runs the action once. With no fallback given, an empty std::any is passed as the default.
    auto read = [&](std::any record, std::string path, std::any fallback = std::any()) {
        return bench.text(
            flow, "service_settings_additional",
            {{"settings", std::move(record)}, {"path", std::move(path)}, {"default", fallback}});
    };
    EXPECT_EQ(read(action::ServiceSettingsPtr(), "a"), "!workflow:13");
    // The JSON is valid and has a member, so the empty path alone causes the failure, with the
    // same code as a missing record.
    EXPECT_EQ(read(settings({}, {}, {}, R"({"a":1})"), ""), "!workflow:13");
    // Text that looks like JSON is not taken for a settings record, so conversion fails before the
    // path is looked at.
    EXPECT_EQ(read(std::string("{}"), "a"), "!aw:1");
    // No additional settings: the default, whatever its type; unbound, none.
    EXPECT_EQ(read(settings("u", {}, {}), "a", std::int64_t{7}), "i64:7");
    // An empty default is handed back as an empty value and not turned into empty text.
    EXPECT_EQ(read(settings("u", {}, {}), "a"), "<empty>");
    // Nesting far beyond any stack: read without recursion.
    const std::string deep = R"({"a":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"b":1})";
    // The reader has to pass over 100000 nested arrays under "a" to reach "b", and a reader that
    // called itself for each level could exhaust the stack.
    EXPECT_EQ(read(settings({}, {}, {}, deep), "b"), "i32:1");
    // Here the nesting is under the wanted member and is never closed. The text is therefore not
    // valid JSON, and the default is returned.
    EXPECT_EQ(read(settings({}, {}, {}, R"({"b":)" + std::string(100000, '{')), "b", std::string("d")),
              "s:d");
}

// --- chargeability ------------------------------------------------------------

const char* const kPaySchema = R"(<document_data>
  <service type="string" min_occurs="0"/>
  <kind type="string" min_occurs="0"/>
  <blank type="string" min_occurs="0"/>
  <unset type="string" min_occurs="0"/>
  <count type="integer" min_occurs="0"/>
  <group type="all" min_occurs="0"><code type="string" min_occurs="0"/></group>
</document_data>)";

// The service value looks like a pattern on purpose, so a rule can show that regexp is compared as
// plain text. The unset and blank items separate a string without a value from an empty one, and
// no item is called "missing".
const char* const kPayData =
    R"({"service":"^1.*","kind":"123","blank":"","unset":null,"count":3,"group":{"code":"77"}})";

// Wraps the rules in a single element for type "pay". The argument is inserted as raw JSON, so
// rows can also pass something other than an array.
std::string payRules(const std::string& rules) {
    return R"([{"workflowType":"pay","rules":)" + rules + "}]";
}

// Elements are tried in order when their workflowType equals the workflow's type, and within an
// element its rules in order. The first rule whose fields all pass is returned whole, otherwise
// JSON null. A field passes when its path leads to a text equal to regexp; an absent, empty or
// non-text regexp accepts any text. A compound item passes if regexp is absent or empty. A field
// without a path array is skipped.
TEST(ServiceActionsTest, ChargeableRuleIsTheFirstThatTheDocumentDataMeets) {
    struct Row {
        const char* what;
        // Without a value the record exists but has no additional settings, which means no charge
        // rule and not an error.
        std::optional<std::string> additional;
        std::string expected;
    };
    // The rule object adds one level around these 999 arrays, so {"p":...} is exactly 1000 deep
    // and is still copied. The row that adds one more array reaches 1001 and fails.
    const std::string deepRule = std::string(999, '[') + std::string(999, ']');
    // Used in an element for another type. That element is parsed but never copied, so the limit
    // on a rule's depth does not apply to it.
    const std::string tooDeep = std::string(100000, '[') + std::string(100000, ']');
    // Two rows show the comparison. With kind "123", the regexp "12" fails although it is a
    // prefix, and "123" passes. The regexp "^1.*" would match "123" as a pattern, yet it fails for
    // kind and passes for service, whose value is that very text.
    const Row rows[] = {
        {"no additional settings", std::nullopt, "json:null"},
        {"not JSON", "{", "json:null"},
        {"root not an array", R"({"workflowType":"pay","rules":[{}]})", "json:null"},
        {"empty fields match", payRules(R"([{"fields":[],"price":1}])"), R"(json:{"fields":[],"price":1})"},
        {"no fields match", payRules(R"([{"price":2}])"), R"(json:{"price":2})"},
        {"fields not an array match", payRules(R"([{"fields":{},"price":2}])"),
         R"(json:{"fields":{},"price":2})"},
        {"other type first",
         R"([{"workflowType":"other","rules":[{"price":1}]},{"workflowType":"pay","rules":[{"price":2}]}])",
         R"(json:{"price":2})"},
        {"type compared with case", R"([{"workflowType":"Pay","rules":[{"price":1}]}])", "json:null"},
        {"later element of the type only when the earlier yields none",
         R"([{"workflowType":"pay","rules":[{"fields":[{"path":["missing"]}],"p":1}]},)"
         R"({"workflowType":"pay","rules":[{"p":3}]},{"workflowType":"pay","rules":[{"p":4}]}])",
         R"(json:{"p":3})"},
        {"second rule of an element",
         payRules(
             R"([{"fields":[{"path":["kind"],"regexp":"12"}],"p":1},{"fields":[{"path":["kind"],"regexp":"123"}],"p":2}])"),
         R"(json:{"fields":[{"path":["kind"],"regexp":"123"}],"p":2})"},
        {"regexp is text, not a pattern",
         payRules(
             R"([{"fields":[{"path":["kind"],"regexp":"^1.*"}],"p":1},{"fields":[{"path":["service"],"regexp":"^1.*"}],"p":2}])"),
         R"(json:{"fields":[{"path":["service"],"regexp":"^1.*"}],"p":2})"},
        {"empty regexp passes any text", payRules(R"([{"fields":[{"path":["kind"],"regexp":""}],"p":1}])"),
         R"(json:{"fields":[{"path":["kind"],"regexp":""}],"p":1})"},
        {"empty text is a text", payRules(R"([{"fields":[{"path":["blank"]}],"p":1}])"),
         R"(json:{"fields":[{"path":["blank"]}],"p":1})"},
        {"empty text against a regexp", payRules(R"([{"fields":[{"path":["blank"],"regexp":"a"}],"p":1}])"),
         "json:null"},
        {"string item without a value", payRules(R"([{"fields":[{"path":["unset"]}],"p":1}])"), "json:null"},
        {"compound without regexp", payRules(R"([{"fields":[{"path":["group"]}],"p":1}])"),
         R"(json:{"fields":[{"path":["group"]}],"p":1})"},
        {"compound with a regexp", payRules(R"([{"fields":[{"path":["group"],"regexp":"x"}],"p":1}])"),
         "json:null"},
        {"compound with an empty regexp", payRules(R"([{"fields":[{"path":["group"],"regexp":""}],"p":1}])"),
         R"(json:{"fields":[{"path":["group"],"regexp":""}],"p":1})"},
        {"nested path", payRules(R"([{"fields":[{"path":["group","code"],"regexp":"77"}],"p":1}])"),
         R"(json:{"fields":[{"path":["group","code"],"regexp":"77"}],"p":1})"},
        {"nested path, other text",
         payRules(R"([{"fields":[{"path":["group","code"],"regexp":"7"}],"p":1}])"), "json:null"},
        {"integer leaf has no text", payRules(R"([{"fields":[{"path":["count"]}],"p":1}])"), "json:null"},
        {"field without a path is skipped",
         payRules(R"([{"fields":[{"regexp":"x"},{"path":["kind"]}],"p":1}])"),
         R"(json:{"fields":[{"regexp":"x"},{"path":["kind"]}],"p":1})"},
        {"path not an array is skipped", payRules(R"([{"fields":[{"path":"kind","regexp":"no"}],"p":1}])"),
         R"(json:{"fields":[{"path":"kind","regexp":"no"}],"p":1})"},
        {"regexp of another type passes", payRules(R"([{"fields":[{"path":["kind"],"regexp":5}],"p":1}])"),
         R"(json:{"fields":[{"path":["kind"],"regexp":5}],"p":1})"},
        {"every field must pass",
         payRules(R"([{"fields":[{"path":["kind"],"regexp":"123"},{"path":["missing"]}],"p":1}])"),
         "json:null"},
        {"empty rules", payRules("[]"), "json:null"},
        {"rules not an array", payRules(R"({"p":1})"), "json:null"},
        {"a rule that is no object", payRules(R"([5,{"p":2}])"), R"(json:{"p":2})"},
        {"a field that is no object", payRules(R"([{"fields":[7],"p":1}])"), "json:null"},
        {"a path name that is no text", payRules(R"([{"fields":[{"path":["group",1]}],"p":1}])"),
         "json:null"},
        {"element without a type", R"([{"rules":[{"p":1}]},7,{"workflowType":5,"rules":[{"p":2}]}])",
         "json:null"},
        {"a rule nested to the bound is copied", payRules(R"([{"p":)" + deepRule + "}]"),
         R"(json:{"p":)" + deepRule + "}"},
        {"a rule beyond the bound fails", payRules(R"([{"p":[)" + deepRule + "]}]"),
         "!workflow:19 [the chargeability rule nests deeper than 1000 levels]"},
        {"deep nesting elsewhere is only parsed",
         R"([{"workflowType":"other","x":)" + tooDeep + R"(},{"workflowType":"pay","rules":[{"p":1}]}])",
         R"(json:{"p":1})"},
    };
    ActionBench bench;
    // Two types with different schemas, so that the last check can tell whose type and whose data
    // were used.
    bench.define("pay", std::string(kPaySchema));
    bench.define("other", "<document_data/>");
    const auto flow = bench.create("pay", kPayData);
    // "workflow" is left unbound in these calls, so the running workflow of type "pay" is the one
    // judged.
    for (const auto& row : rows) {
        EXPECT_EQ(bench.text(flow, "check_workflow_chargeable",
                             {{"settings", settings({}, {}, {}, row.additional)}}),
                  row.expected)
            << row.what;
    }
    // Without a record: the same error as the other settings actions.
    EXPECT_EQ(bench.text(flow, "check_workflow_chargeable", {{"settings", action::ServiceSettingsPtr()}}),
              "!workflow:13");
    // Leaving settings unbound is treated like binding a null record.
    EXPECT_EQ(bench.text(flow, "check_workflow_chargeable"), "!workflow:13");
    // The named workflow's type and data decide.
    const auto other = bench.create("other");
    // The first rule asks for kind, which the running workflow has and the named one lacks. The
    // answer {"p":2} therefore means that both type and data came from the named workflow: the
    // runner's data would have given p 1, and its type null.
    const auto both = settings(
        {}, {}, {}, R"([{"workflowType":"other","rules":[{"fields":[{"path":["kind"]}],"p":1},{"p":2}]}])");
    EXPECT_EQ(bench.text(flow, "check_workflow_chargeable", {{"workflow", other}, {"settings", both}}),
              R"(json:{"p":2})");
}

// --- versions -------------------------------------------------------------------

TEST(ServiceActionsTest, FullWorkflowVersionFromTheRuntimesVersions) {
    // The full name is the type, an underscore and the version, as in "pay_1.2". A type with no
    // version, or with an empty one, is returned as its plain name and is not an error.
    ActionBench bench;
    bench.define("t", "<document_data/>");
    {
        auto& runtime = bench.runtime();
        // The version map is shared, so its mutex is held while the entries are written. The inner
        // block releases it before the actions run.
        std::lock_guard lock(runtime.versionsMutex());
        runtime.versions()["pay"] = "1.2";
        // An empty version must not leave a trailing underscore: the answer below is "blank", not
        // "blank_".
        runtime.versions()["blank"] = "";
    }
    const auto flow = bench.create("t");
    EXPECT_EQ(bench.text(flow, "get_full_workflow_version", {{"workflow_type", std::string("pay")}}),
              "s:pay_1.2");
    // The lookup is case-sensitive. "Pay" finds no entry and comes back unchanged.
    EXPECT_EQ(bench.text(flow, "get_full_workflow_version", {{"workflow_type", std::string("Pay")}}),
              "s:Pay");
    EXPECT_EQ(bench.text(flow, "get_full_workflow_version", {{"workflow_type", std::string("blank")}}),
              "s:blank");
    // With no type bound the name is empty, and so is the answer.
    EXPECT_EQ(bench.text(flow, "get_full_workflow_version"), "s:");
    // A workflow of no run-time.
    const auto loose = std::make_shared<Flow>(flow->chart(), boost::uuids::uuid{});
    // This workflow borrows the chart but was made directly and not by a runtime. There is no
    // version map to ask, so the action fails even for "pay", which has a version.
    EXPECT_EQ(bench.text(loose, "get_full_workflow_version", {{"workflow_type", std::string("pay")}}),
              "!aw:7");
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test
