// The service's workflow run-time: registers the actions definitions may use,
// installs the document-data literals, loads the definitions of a folder into
// charts and document-data schemas, and gives every new workflow its document
// and a watcher that logs failed transitions and tells a parent workflow that
// its child changed state. The core's per-user run-time derives from it and
// adds storage.
//
// BasicRuntime is written against the document data through its traits, which
// name, besides WorkflowData, EventContext and Environment:
//   Schema                     the document-data schema of a type
//   makeSchema(xml document)   -> std::shared_ptr<Schema>; throws on bad items
//   attachDocument(data, schema, file storage)   gives the data a new document
//   parentOf(data)             -> the parent workflow, or null
//   clearHistory(data)
// and whose WorkflowData has `document`, the std::shared_ptr<workflow::Document>
// that the document actions (document_actions.h) work on.
//
// Loading happens after construction and before start(), on one thread;
// create() runs while workflows run and reads the schemas without a lock.
#pragma once

#include "abstract_workflow/runtime.h"
#include "utils/log.h"
#include "workflow/argumentless_actions.h"
#include "workflow/crypto_actions.h"
#include "workflow/document_actions.h"
#include "workflow/environment.h"
#include "workflow/ftp_actions.h"
#include "workflow/http_actions.h"
#include "workflow/json_actions.h"
#include "workflow/runtime_definitions.h"
#include "workflow/service_actions.h"
#include "workflow/utility_actions.h"
#include "workflow/xml_actions.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace nuvex::orvo::workflow {

template <class Traits>
class BasicRuntime : public abstract_workflow::Runtime<Traits> {
public:
    using Base = abstract_workflow::Runtime<Traits>;
    using WorkflowPtr = typename Base::WorkflowPtr;
    using Schema = typename Traits::Schema;
    using Binding = abstract_workflow::ArgumentBinding<Traits>;
    using TypeSet = std::unordered_set<std::string>;

    BasicRuntime() {
        // The service's own actions join here as their families land.
        action::registerArgumentlessActions(this->parser());
        action::registerDocumentActions(*this);
        registerUtilityActions(this->parser());
        action::registerXmlActions(this->parser());
        action::registerJsonActions(this->parser());
        registerHttpActions(this->parser());
        action::registerCryptoActions(this->parser());
        registerFtpActions(this->parser());
        action::registerServiceActions(this->parser());
        this->parser().addLiteralParser(&BasicRuntime::parseDocumentDataLiteral);
    }

    // The storage's loadWorkflow(id) and the definition loader share a name;
    // derived classes that override the former bring this one back with a
    // using-declaration.
    using Base::loadWorkflow;

    ~BasicRuntime() override {
        // Before the tables go: no event may reach them while they do.
        if (this->running()) this->stop();
    }

    // Loads every ".xml" file of `folder` (not recursively) and adds the type
    // of each definition that loaded to `types`. A missing folder is only
    // logged; a failing enumeration throws filesystem_error. With definition
    // writers set in the environment, a file (or a file it includes) that
    // anyone else could have changed is skipped with one log line naming it
    // and why: what one desktop user drops there would run in everyone's
    // sessions.
    void loadWorkflows(const std::filesystem::path& folder, TypeSet& types) {
        if (!std::filesystem::exists(folder)) {
            ORVO_LOG(warning) << "directory " << folder << " does not exist";
            return;
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.is_directory()) continue;
            if (entry.path().extension() != ".xml") continue;
            if (loadWorkflow(entry.path())) types.insert(entry.path().stem().string());
        }
    }

    // Loads one definition; false (and a warning) when it failed. The chart
    // and the schema are registered together or not at all, so that a chart
    // never runs with the schema of another file.
    bool loadWorkflow(const std::filesystem::path& file) {
        try {
            const auto type = file.stem().string();
            if (const auto& writers = this->environment().definitionWriters()) {
                if (const std::string why = platform::localuser::untrustedWriter(file, *writers);
                    !why.empty()) {
                    ORVO_LOG(warning)
                        << "workflow definition " << file.string()
                        << " skipped: it can be changed by others than the administrators: " << why;
                    return false;
                }
            }
            auto documents = readDefinition(file, this->environment().configDirectory(),
                                            this->environment().definitionWriters());
            auto schema = Traits::makeSchema(documents.schema);
            auto chart = this->parser().parse(*documents.states);
            chart->type = type;
            schemas_[type] = std::move(schema);
            this->charts()[type] = std::move(chart);
            return true;
        } catch (const std::exception& e) {
            ORVO_LOG(warning) << "incorrect workflow schema: " << file.string()
                              << ", error: " << boost::diagnostic_information(e);
            return false;
        }
    }

    WorkflowPtr create(std::shared_ptr<const abstract_workflow::Chart<Traits>> chart,
                       const boost::uuids::uuid& id) override {
        if (!chart) return nullptr;
        auto workflow = Base::create(chart, id);
        workflow->withData([&](typename Traits::WorkflowData& data) {
            auto schema = schemas_.find(chart->type);
            if (schema == schemas_.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
            Traits::attachDocument(data, schema->second, this->environment().fileStorage());
        });
        std::weak_ptr<abstract_workflow::Workflow<Traits>> weak = workflow;
        workflow->notification().connect(
            [weak](abstract_workflow::Notification notification,
                   std::optional<abstract_workflow::YieldContext>) { watch(weak, notification); });
        return workflow;
    }

    // Called after the definitions were loaded; nothing here.
    virtual void onDefinitionsLoaded(const std::filesystem::path& /*configDirectory*/) {}

    // "$D{path}", "?D{path}", "?d{path}", "$d{path}": the document-data
    // action with its "path" bound, the other arguments at their defaults.
    static bool parseDocumentDataLiteral(const std::string& text, Binding& binding) {
        if (text.size() < 4 || text.back() != '}') return false;
        const auto opening = std::string_view(text).substr(0, 3);
        if (opening == "$D{") return makeLiteral<action::DocumentDataValue<Traits>>(text, binding);
        if (opening == "?D{") return makeLiteral<action::HasDocumentDataValue<Traits>>(text, binding);
        if (opening == "?d{") return makeLiteral<action::HasDocumentDataItem<Traits>>(text, binding);
        if (opening == "$d{") return makeLiteral<action::DocumentDataItem<Traits>>(text, binding);
        return false;
    }

    const std::unordered_map<std::string, std::shared_ptr<Schema>>& schemas() const { return schemas_; }
    TypeSet& userTypes() { return userTypes_; }
    TypeSet& serviceTypes() { return serviceTypes_; }

private:
    template <class Action>
    static bool makeLiteral(const std::string& text, Binding& binding) {
        auto action = std::make_shared<Action>();
        action->setArgument(
            "path", abstract_workflow::bindLiteral<Traits>(std::any(text.substr(3, text.size() - 4))));
        binding = abstract_workflow::bindAction<Traits>(std::move(action));
        return true;
    }

    // Runs in the workflow's event coroutine.
    static void watch(const std::weak_ptr<abstract_workflow::Workflow<Traits>>& weak,
                      abstract_workflow::Notification notification) {
        auto workflow = weak.lock();
        if (!workflow) return;
        if (notification == abstract_workflow::Notification::TransitionFailed) {
            workflow->withData([](typename Traits::WorkflowData& data) { Traits::clearHistory(data); });
            std::string diagnostic;
            if (auto error = workflow->lastError()) {
                try {
                    std::rethrow_exception(error);
                } catch (...) {
                    diagnostic = boost::current_exception_diagnostic_information();
                }
            }
            ORVO_LOG(error) << "workflow transition failed. id: " << boost::uuids::to_string(workflow->id())
                            << " type: " << workflow->chart()->type
                            << " stateId: " << workflow->currentState()->id << " error: " << diagnostic;
        } else if (notification == abstract_workflow::Notification::StateChanged) {
            workflow->withData([&](typename Traits::WorkflowData& data) {
                auto parent = Traits::parentOf(data);
                if (!parent || parent->busy()) return;
                // A parent that is stopped or not bound cannot hear of it; the
                // child's own state change and its storing go on regardless.
                try {
                    parent->processEventAsync(abstract_workflow::EventInput<Traits>{
                        {}, "child_workflow_change_state", std::any(workflow)});
                } catch (const std::exception& e) {
                    ORVO_LOG(warning)
                        << "could not tell parent workflow " << boost::uuids::to_string(parent->id())
                        << " of child " << boost::uuids::to_string(workflow->id()) << ": " << e.what();
                }
            });
        }
    }

    std::unordered_map<std::string, std::shared_ptr<Schema>> schemas_;
    TypeSet userTypes_;
    TypeSet serviceTypes_;
};

}  // namespace nuvex::orvo::workflow
