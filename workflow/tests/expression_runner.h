// Runs action expressions the way definitions run them: each expression is
// the on_enter of a state of its own definition, and its value is the
// event's result. Variables given with `set` are defined before it runs.
#pragma once

#include "test_runtime.h"

#include "testing/temp_dir.h"

#include <boost/algorithm/string/replace.hpp>

#include <any>
#include <chrono>
#include <fstream>
#include <map>
#include <string>

namespace nuvex::orvo::workflow::test {

class ExpressionRunner {
public:
    ExpressionRunner() = default;
    ~ExpressionRunner() { runtime.stop(); }

    // Loads `expression` as the definition `type`.
    void define(const std::string& type, const std::string& expression) {
        std::string xml = R"(<wf><document_data/><states initial="idle">
  <state id="idle"><on_enter><noop/></on_enter><transition event="run" target="probe"/></state>
  <state id="probe"><on_enter>EXPRESSION</on_enter></state>
</states></wf>)";
        boost::algorithm::replace_first(xml, "EXPRESSION", expression);
        const auto file = definitions / (type + ".xml");
        std::ofstream(file) << xml;
        if (!runtime.loadWorkflow(file)) throw std::runtime_error("definition did not load: " + expression);
    }

    // Creates a workflow of `type` and runs it: the expression's value, or
    // its exception thrown here.
    std::any run(const std::string& type, std::any eventData = {}) {
        if (!runtime.running()) runtime.start();
        auto workflow = runtime.createWorkflow(type);
        auto future = workflow->processEventAsync({{}, "run", std::move(eventData)});
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            throw std::runtime_error("timeout");
        return future.get().result;
    }

    // define and run in one.
    std::any evaluate(const std::string& expression) {
        const std::string type = "e" + std::to_string(count_++);
        define(type, expression);
        return run(type);
    }

    ::nuvex::orvo::testing::TempDir definitions;
    TestRuntime runtime;

private:
    int count_ = 0;
};

}  // namespace nuvex::orvo::workflow::test
