// Helpers of the service actions' tests: a run-time with definitions of a
// given document schema, one run of a freshly made action of the registry
// with literal arguments, and values and failures as short texts for tables.
#pragma once

#include "test_runtime.h"

#include "testing/temp_dir.h"
#include "utils/errors/workflow.h"
#include "workflow/service_actions.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <any>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nuvex::orvo::workflow::test {

using Arguments = std::vector<std::pair<std::string, std::any>>;

inline std::string filterText(const action::RefAttributeFilterPtr& filter) {
    if (!filter) return "null";
    auto simple = [](const action::SimpleAttributeFilter& s) {
        return s.attributeName + " " + std::to_string(static_cast<int>(s.condition)) + " '" + s.value + "'";
    };
    if (const auto* one = std::get_if<action::SimpleAttributeFilter>(filter.get()))
        return "(" + simple(*one) + ")";
    const auto& group = std::get<action::UnionAttributeFilter>(*filter);
    std::string text = group.unionKind == action::UnionKind::And ? "AND[" : "OR[";
    for (std::size_t i = 0; i < group.subs.size(); ++i) text += (i ? "; " : "") + simple(group.subs[i]);
    return text + "]";
}

// A value as a short text with its type: "s:" text, "i32:", "u32:", "d:"
// (six decimals), "b:" bytes, "u:" UUID, "t:" date-time, "json:" compact
// JSON; booleans as themselves.
inline std::string valueText(const std::any& value) {
    if (!value.has_value()) return "<empty>";
    if (const auto* v = std::any_cast<std::string>(&value)) return "s:" + *v;
    if (const auto* v = std::any_cast<bool>(&value)) return *v ? "true" : "false";
    if (const auto* v = std::any_cast<std::int32_t>(&value)) return "i32:" + std::to_string(*v);
    if (const auto* v = std::any_cast<std::uint32_t>(&value)) return "u32:" + std::to_string(*v);
    if (const auto* v = std::any_cast<std::int64_t>(&value)) return "i64:" + std::to_string(*v);
    if (const auto* v = std::any_cast<double>(&value)) return "d:" + std::to_string(*v);
    if (const auto* v = std::any_cast<std::vector<char>>(&value))
        return "b:" + std::string(v->begin(), v->end());
    if (const auto* v = std::any_cast<boost::uuids::uuid>(&value)) return "u:" + boost::uuids::to_string(*v);
    if (const auto* v = std::any_cast<boost::posix_time::ptime>(&value))
        return "t:" + boost::posix_time::to_iso_extended_string(*v);
    if (const auto* v = std::any_cast<action::JsonDocumentPtr>(&value)) {
        if (!*v) return "<no document>";
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        (*v)->Accept(writer);
        return "json:" + std::string(buffer.GetString(), buffer.GetSize());
    }
    if (const auto* v = std::any_cast<action::RefAttributeFilterPtr>(&value)) return filterText(*v);
    if (const auto* v = std::any_cast<action::ILicensePrintFormPtr>(&value))
        return *v ? "form:" + (*v)->licenseNumber() : "form:null";
    return "<" + abstract_workflow::typeName(value.type()) + ">";
}

// "!aw:<code>" and "!workflow:<code>", with " [detail]" when the error has
// one; "!<type>" for standard errors.
inline std::string failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        std::string text = "!";
        if (&e.code().category() == &abstract_workflow::errorCategory())
            text += "aw";
        else
            text += e.code().category().name();
        text += ":" + std::to_string(e.code().value());
        if (const auto* detail = specificErrorMessage(e)) text += " [" + *detail + "]";
        return text;
    } catch (const std::bad_optional_access&) {
        return "!bad_optional_access";
    } catch (const std::bad_function_call&) {
        return "!bad_function_call";
    } catch (const std::exception& e) {
        return std::string("!other ") + e.what();
    }
}

inline std::string outcome(const std::function<std::any()>& run) {
    try {
        return valueText(run());
    } catch (...) {
        return failureText(std::current_exception());
    }
}

// A started run-time over a folder of definitions, each with its schema and
// a single state.
class ActionBench {
public:
    ActionBench() { runtime_.environment().setConfigDirectory(dir_.path()); }

    void define(const std::string& type, const std::string& schema) {
        std::ofstream(dir_ / (type + ".xml"))
            << "<wf>" << schema << R"(<states initial="s"><state id="s"><on_enter/></state></states></wf>)";
        ASSERT_TRUE(runtime_.loadWorkflow(dir_ / (type + ".xml"))) << type;
    }

    FlowPtr create(const std::string& type, const std::string& documentJson = {}) {
        if (!runtime_.running()) runtime_.start();
        auto flow = runtime_.createWorkflow(type);
        if (!documentJson.empty())
            flow->withData([&](Data& data) { data.document->data.loadJson(documentJson); });
        return flow;
    }

    // One run of a freshly made action of that name in a context of `flow`.
    std::any call(const FlowPtr& flow, const std::string& name, const Arguments& arguments = {},
                  Context* context = nullptr) {
        auto action = runtime_.parser().functors.find(name)->createShared();
        for (const auto& [argument, value] : arguments)
            action->setArgument(argument, abstract_workflow::bindLiteral<Traits>(value));
        Context own;
        Context& used = context != nullptr ? *context : own;
        used.workflow = flow;
        return action->execute(used);
    }

    std::string text(const FlowPtr& flow, const std::string& name, const Arguments& arguments = {}) {
        return outcome([&] { return call(flow, name, arguments); });
    }

    TestRuntime& runtime() { return runtime_; }
    const ::nuvex::orvo::testing::TempDir& dir() const { return dir_; }

private:
    ::nuvex::orvo::testing::TempDir dir_;
    TestRuntime runtime_;
};

}  // namespace nuvex::orvo::workflow::test
