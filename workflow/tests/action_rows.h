// Table rows for the XML and JSON actions, run the way definitions run them:
// each row's expression goes into one definition whose entered state shows
// the expression's value with "test_show" and hands the text on as the
// event's result, or the failure as "!<category>:<code>" (with the argument
// a workflow error names), "!aw:<code>" or "!<kind> <what>".
#pragma once

#include "test_runtime.h"

#include "testing/peer.h"
#include "testing/temp_dir.h"
#include "utils/errors/workflow.h"
#include "workflow/json_actions.h"
#include "workflow/xml_actions.h"
#include "xml_document/document.h"
#include "xml_document/error.h"
#include "xml_document/xml_string.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace nuvex::orvo::workflow::test {

// A value as text: types are marked where a row must tell them apart.
inline std::string show(const std::any& value) {
    using namespace action;
    // Emptiness is tested first, since no cast below matches an empty value. The casts match the
    // exact type and convert nothing.
    if (!value.has_value()) return "<empty>";
    if (const auto* text = std::any_cast<std::string>(&value)) return *text;
    if (const auto* flag = std::any_cast<bool>(&value)) return *flag ? "true" : "false";
    // Numbers carry their type, so a row can tell the signed 5, "i64:5", from the unsigned "u64:5"
    // and from the text "5".
    if (const auto* number = std::any_cast<std::int64_t>(&value)) return "i64:" + std::to_string(*number);
    if (const auto* number = std::any_cast<std::uint64_t>(&value)) return "u64:" + std::to_string(*number);
    // std::to_string writes six decimals: 1.5 becomes "d:1.500000".
    if (const auto* number = std::any_cast<double>(&value)) return "d:" + std::to_string(*number);
    if (const auto* bytes = std::any_cast<std::vector<char>>(&value))
        return std::string(bytes->begin(), bytes->end());
    if (std::any_cast<JsonUndefinedValue>(&value)) return "<undefined>";
    if (const auto* document = std::any_cast<XmlDocumentPtr>(&value)) {
        // The pointer inside the value may itself be null, which differs from a value that is
        // empty.
        if (!*document) return "<null document>";
        const auto bytes = (*document)->toBytes(xml::kEncodingUtf8, false);
        std::string text(bytes.begin(), bytes.end());
        // Drops the XML declaration, so that rows state only the markup after it. Without a "?>"
        // the text stays whole.
        const auto end = text.find("?>");
        return end == std::string::npos ? text : text.substr(end + 2);
    }
    if (const auto* element = std::any_cast<XmlElementPtr>(&value)) {
        if (!*element) return "<null element>";
        // A handle without a DOM element is shown by its text content, so a text node holding t
        // reads "#text(t)".
        if ((*element)->domElement() == nullptr) return "#text(" + (*element)->textContent() + ")";
        return "<" + (*element)->tagName() + ">";
    }
    if (const auto* json = std::any_cast<JsonDocumentPtr>(&value)) {
        if (!*json) return "<null json>";
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        (*json)->Accept(writer);
        return "json:" + std::string(buffer.GetString(), buffer.GetSize());
    }
    if (const auto* list = std::any_cast<std::vector<std::any>>(&value)) {
        std::string text = "[";
        // More than one character means something already follows the bracket, so a comma goes
        // first: two signed numbers give "[i64:1,i64:2]".
        for (const auto& element : *list) text += (text.size() > 1 ? "," : "") + show(element);
        return text + "]";
    }
    if (const auto* next = std::any_cast<std::function<std::any()>>(&value)) {
        // Drained to its end, then asked twice more: it must stay there.
        std::string text = "enum(";
        // The limit keeps an enumerator that never ends from hanging the test. One with 101 items
        // leaves the loop after 100, and the next call still yields an item, so the text ends in
        // ") and more".
        for (int i = 0; i < 100; ++i) {
            auto item = (*next)();
            if (!item.has_value()) break;
            // Five is the length of "enum(", so the first item gets no comma.
            text += (text.size() > 5 ? "," : "") + show(item);
        }
        const bool stays = !(*next)().has_value() && !(*next)().has_value();
        return text + (stays ? ")" : ") and more");
    }
    // Types without a branch above show their type name. A plain int lands here too, since it is
    // not std::int64_t.
    return "<" + abstract_workflow::typeName(value.type()) + ">";
}

// Rethrows the error to sort it by type, so the pointer must not be null. The handlers run from
// the most specific to the catch-all.
inline std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        // An error category is identified by its address, so the addresses are compared and not
        // the names.
        if (&e.code().category() == &abstract_workflow::errorCategory())
            return "!aw:" + std::to_string(e.code().value());
        std::string text =
            "!" + std::string(e.code().category().name()) + ":" + std::to_string(e.code().value());
        // Gives, for example, "!workflow:21 xml" when the error names the argument xml.
        if (const auto* name = errorInfo<TagErrorArgumentName>(e)) text += " " + *name;
        // The detail text is added for workflow errors alone, as in "!workflow:18 [a]".
        if (&e.code().category() == &workflow::errorCategory())
            if (const auto* detail = specificErrorMessage(e)) text += " [" + *detail + "]";
        return text;
    } catch (const boost::numeric::positive_overflow&) {
        // This type derives from std::exception through std::bad_cast, so its handler must stand
        // before the general one, which would report it as "!other".
        return "!positive_overflow";
    } catch (const std::exception& e) {
        return std::string("!other ") + e.what();
    } catch (...) {
        return "!unknown";
    }
}

// Taking std::any lets show() see the value with its own type, and returning text gives evaluate()
// the one type it casts a result to.
class Show : public abstract_workflow::Functor<Traits, Show, Args_<std::any>, std::string> {
public:
    // The name is also spelled out in the registration and in the definition template below.
    // Change them together.
    static constexpr const char* kName = "test_show";
    Show() : Functor({"value"}) {}
    std::string operator()(Context&, const std::any& value) const { return show(value); }
};

// A path value, until the path actions make them.
class TestPath
    : public abstract_workflow::Functor<Traits, TestPath, Args_<std::string>, std::filesystem::path> {
public:
    static constexpr const char* kName = "test_path";
    TestPath() : Functor({"p"}) {}
    std::filesystem::path operator()(Context&, const std::string& path) const { return path; }
};

// The expression is put into the definition as markup and must be well-formed there. The expected
// text is compared whole with what show() or describe() gives.
struct Row {
    std::string expression;
    std::string expected;
};

// Keeps one run-time for several batches of rows. The directory is declared before the run-time
// and so outlives it.
class RowRunner {
public:
    RowRunner() {
        runtime_.registerFunctor<Show>("test_show");
        runtime_.registerFunctor<TestPath>("test_path");
    }

    const ::nuvex::orvo::testing::TempDir& dir() const { return dir_; }
    TestRuntime& runtime() { return runtime_; }

    // Every expression through its own definition; the outcomes in order.
    std::vector<std::string> evaluate(const std::vector<std::string>& expressions) {
        using namespace std::chrono_literals;
        // The workflow waits in idle until "run" arrives, so the expression is evaluated while
        // that event is processed and its failure reaches the event's future. The closing get_var
        // makes the shown text the result.
        static const char* const kTemplate = R"(<wf><document_data/><states initial="idle">
  <state id="idle"><on_enter><noop/></on_enter><transition event="run" target="probe"/></state>
  <state id="probe"><on_enter><sequence>
    <var name="result"><value><test_show><value>EXPRESSION</value></test_show></value></var>
    <get_var name="result"/>
  </sequence></on_enter></state>
</states></wf>)";
        // An empty outcome also means that the row has not run yet.
        std::vector<std::string> outcomes(expressions.size());
        // Numbering goes on from earlier batches: after three rows the next file is row3.xml, so
        // no type name comes twice.
        const std::size_t first = loaded_;
        for (std::size_t i = 0; i < expressions.size(); ++i) {
            std::string xml = kTemplate;
            boost::algorithm::replace_first(xml, "EXPRESSION", expressions[i]);
            const auto file = dir_ / ("row" + std::to_string(first + i) + ".xml");
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before it is loaded.
            std::ofstream(file) << xml;
            if (!runtime_.loadWorkflow(file)) outcomes[i] = "!definition";
        }
        loaded_ += expressions.size();
        // The run-time is started once. Later batches load their definitions while it runs.
        if (!runtime_.running()) runtime_.start();
        for (std::size_t i = 0; i < expressions.size(); ++i) {
            if (!outcomes[i].empty()) continue;
            auto workflow = runtime_.createWorkflow("row" + std::to_string(first + i));
            auto future = workflow->processEventAsync({{}, "run", {}});
            if (future.wait_for(20s) != std::future_status::ready) {
                outcomes[i] = "!timeout";
                continue;
            }
            try {
                // get() rethrows the event's failure. A result that is not a string fails the
                // cast, and both end in describe().
                outcomes[i] = std::any_cast<std::string>(future.get().result);
            } catch (...) {
                outcomes[i] = describe(std::current_exception());
            }
        }
        return outcomes;
    }

    void expectRows(const std::vector<Row>& rows) {
        std::vector<std::string> expressions;
        for (const auto& row : rows) expressions.push_back(row.expression);
        const auto outcomes = evaluate(expressions);
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(outcomes[i], rows[i].expected) << "row " << i << ": " << rows[i].expression;
    }

private:
    ::nuvex::orvo::testing::TempDir dir_;
    TestRuntime runtime_;
    std::size_t loaded_ = 0;
};

inline ::nuvex::orvo::testing::PeerOptions peerInput(std::string input) {
    ::nuvex::orvo::testing::PeerOptions options;
    options.input = std::move(input);
    return options;
}

// Text as a literal of a definition, whatever it holds.
inline std::string cdata(const std::string& text) {
    return "<![CDATA[" + text + "]]>";
}

}  // namespace nuvex::orvo::workflow::test
