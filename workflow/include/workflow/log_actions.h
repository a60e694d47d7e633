// How a workflow reports on itself and keeps its pace: "log" sends a line to
// the run-time's workflow logger (and so to the user's interface), "console"
// writes one to standard output, "sleep" suspends the workflow without
// holding a thread, "error_text" describes a caught exception with the
// workflow it happened in, and "get_internal_param" reads the environment's
// internal parameters.
//
// "log" reads the person group of the workflow it logs for through the
// traits' `personGroupOf(const WorkflowData&)` ->
// std::optional<boost::uuids::uuid>; traits without it log none.
#pragma once

#include "abstract_workflow/functor.h"
#include "abstract_workflow/parser.h"
#include "abstract_workflow/runtime.h"
#include "abstract_workflow/workflow.h"
#include "workflow/environment.h"
#include "workflow/error_text.h"
#include "workflow/logger.h"

#include <boost/fusion/container/vector.hpp>
#include <boost/uuid/uuid.hpp>

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nuvex::orvo::workflow {

namespace logs {

// 0 to 3 for exactly "debug", "info", "warning" and "error"; any other text
// fails with workflow error 21.
int level(const std::string& severity);
// The line and a line break on standard output, flushed.
void console(const std::string& message);

// Suspends the event's coroutine for `seconds` on a steady timer of its
// executor. A Stopping notification of `notification` cancels the wait (on
// the timer's executor) whenever it comes: before the wait starts too, and
// `stopped` tells of a stop that came before this call. A cancelled wait
// throws boost::system::system_error with operation_aborted.
void sleep(const abstract_workflow::YieldContext& yield, std::uint32_t seconds,
           boost::signals2::signal<void(abstract_workflow::Notification,
                                        std::optional<abstract_workflow::YieldContext>)>& notification,
           const std::function<bool()>& stopped);

template <class Traits, class Data>
std::optional<boost::uuids::uuid> personGroupOf(const Data& data) {
    if constexpr (requires { Traits::personGroupOf(data); })
        return Traits::personGroupOf(data);
    else
        return std::nullopt;
}

}  // namespace logs

namespace action {

template <class... Args>
using LogArgs = boost::fusion::vector<Args...>;

template <class Traits>
class Log : public abstract_workflow::Functor<Traits, Log<Traits>,
                                              LogArgs<std::string, std::string, std::exception_ptr,
                                                      std::shared_ptr<abstract_workflow::Workflow<Traits>>>,
                                              void> {
public:
    using WorkflowPtr = std::shared_ptr<abstract_workflow::Workflow<Traits>>;
    static constexpr const char* kName = "log";
    Log() : Log::Functor({"severity", "message", "error", "workflow"}) {
        this->setDefaultArgument("severity", std::string("info"));
        this->setDefaultArgument("message", std::string());
        this->setDefaultArgument("error", std::exception_ptr());
        this->setDefaultArgument("workflow", WorkflowPtr());
    }
    // The line goes out for `workflow` when given; an attached error always
    // names the workflow that runs the action.
    void operator()(abstract_workflow::ExecutionContext<Traits>& context, const std::string& severity,
                    const std::string& message, const std::exception_ptr& error,
                    const WorkflowPtr& workflow) const {
        const WorkflowPtr target = workflow ? workflow : context.workflow;
        auto logger = target->runtime().environment().logger();
        if (!logger) return;
        const int level = logs::level(severity);
        std::optional<boost::uuids::uuid> group;
        target->withData(
            [&](const typename Traits::WorkflowData& data) { group = logs::personGroupOf<Traits>(data); });
        std::string line = message;
        if (error) line += ", " + workflowErrorText(context, error);
        target->runtime();
        logger->log(target->id(), group, level, line.c_str(), std::error_code());
    }
};

template <class Traits>
class Console : public abstract_workflow::Functor<Traits, Console<Traits>, LogArgs<std::string>, void> {
public:
    static constexpr const char* kName = "console";
    Console() : Console::Functor({"message"}) {}
    void operator()(abstract_workflow::ExecutionContext<Traits>&, const std::string& message) const {
        logs::console(message);
    }
};

template <class Traits>
class Sleep : public abstract_workflow::Functor<Traits, Sleep<Traits>, LogArgs<unsigned int>, void> {
public:
    static constexpr const char* kName = "sleep";
    Sleep() : Sleep::Functor({"seconds"}) {}
    void operator()(abstract_workflow::ExecutionContext<Traits>& context, unsigned int seconds) const {
        const auto workflow = context.workflow;
        workflow->runtime();
        logs::sleep(context.yield.value(), seconds, workflow->notification(),
                    [&] { return workflow->stopped(); });
    }
};

template <class Traits>
class ErrorText
    : public abstract_workflow::Functor<Traits, ErrorText<Traits>, LogArgs<std::exception_ptr>, std::string> {
public:
    static constexpr const char* kName = "error_text";
    ErrorText() : ErrorText::Functor({"error"}) {}
    std::string operator()(abstract_workflow::ExecutionContext<Traits>& context,
                           const std::exception_ptr& error) const {
        return workflowErrorText(context, error);
    }
};

template <class Traits>
class GetInternalParam : public abstract_workflow::Functor<Traits, GetInternalParam<Traits>,
                                                           LogArgs<std::string, std::any>, std::any> {
public:
    static constexpr const char* kName = "get_internal_param";
    GetInternalParam() : GetInternalParam::Functor({"key", "default"}) {}
    std::any operator()(abstract_workflow::ExecutionContext<Traits>& context, const std::string& key,
                        std::any fallback) const {
        auto value = context.workflow->runtime().environment().internalParam(key);
        return value.has_value() ? value : fallback;
    }
};

}  // namespace action

template <class Traits>
void registerLogActions(abstract_workflow::Parser<Traits>& parser) {
    auto& functors = parser.functors;
    functors.template registerClass<action::Console<Traits>>("console");
    functors.template registerClass<action::Log<Traits>>("log");
    functors.template registerClass<action::Sleep<Traits>>("sleep");
    functors.template registerClass<action::ErrorText<Traits>>("error_text");
    functors.template registerClass<action::GetInternalParam<Traits>>("get_internal_param");
}

}  // namespace nuvex::orvo::workflow
