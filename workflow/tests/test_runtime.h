// A service run-time over real document data and no storage, for the
// run-time's tests.
#pragma once

#include "workflow/document/document_data_schema.h"
#include "workflow/runtime.h"
#include "workflow/traits.h"
#include "workflow/xsd_unit.h"
#include "xml_document/document.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nuvex::orvo::workflow::test {

// Declared ahead, because Flow and Context name it while its own body needs FlowPtr and Data.
struct Traits;
using Flow = abstract_workflow::Workflow<Traits>;
using FlowPtr = std::shared_ptr<Flow>;
using Context = abstract_workflow::ExecutionContext<Traits>;
template <class... Args>
using Args_ = boost::fusion::vector<Args...>;

struct Data {
    // Weak, so that a child flow does not keep its parent alive. parentOf() locks it and gives
    // null when there is no parent or it is gone.
    std::weak_ptr<Flow> parent;
    std::shared_ptr<workflow::Document> document;
    std::vector<std::string> history;
    std::optional<boost::uuids::uuid> personGroup;
    // Who the signing journal names.
    std::optional<boost::uuids::uuid> personId;
    std::optional<boost::uuids::uuid> certificateId;
    std::optional<workflow::XsdUnit> xsdUnit;
};

// Binds the generic engine to this Data: the types it works with, and static functions that reach
// the fields, so that Data itself needs no methods.
struct Traits {
    using WorkflowData = Data;
    using EventContext = workflow::EventContext;
    using Environment = workflow::Environment;
    using Schema = const document::IDocumentSchema;

    // The pointer is dereferenced at once, so a null document is not allowed.
    static std::shared_ptr<Schema> makeSchema(const std::shared_ptr<xml::Document>& document) {
        return std::make_shared<DocumentDataSchema>(*document);
    }
    static void attachDocument(Data& data, const std::shared_ptr<Schema>& schema,
                               const std::shared_ptr<IFileContentStorage>& storage) {
        // Replaces whatever document the data held before.
        data.document = createDocument(schema, storage);
    }
    static FlowPtr parentOf(const Data& data) { return data.parent.lock(); }
    static void clearHistory(Data& data) { data.history.clear(); }
    static std::optional<boost::uuids::uuid> personGroupOf(const Data& data) { return data.personGroup; }
    static std::optional<boost::uuids::uuid> journalPersonId(const Data& data) { return data.personId; }
    static std::optional<boost::uuids::uuid> journalCertificateId(const Data& data) {
        return data.certificateId;
    }
};

// history(text): appends to the data's history; returns the text.
class History : public abstract_workflow::Functor<Traits, History, Args_<std::string>, std::string> {
public:
    static constexpr const char* kName = "history";
    // The one name pairs with the one std::string in Args_, so definitions pass the argument as
    // "text".
    History() : Functor({"text"}) {}
    std::string operator()(Context& context, const std::string& text) const {
        // The data is changed inside withData(), which hands it over for the length of the
        // callback; do not keep the reference.
        context.workflow->withData([&](Data& data) { data.history.push_back(text); });
        return text;
    }
};

class Fail : public abstract_workflow::Functor<Traits, Fail, Args_<>, void> {
public:
    static constexpr const char* kName = "fail";
    // Takes no arguments and throws a plain std::runtime_error, not a system_error, so no error
    // code comes with it.
    void operator()(Context&) const { throw std::runtime_error("deliberate failure"); }
};

// Defined out of line, so that the run-time and every action it registers
// are instantiated once for all the tests, not in each file that uses it.
class TestRuntime : public BasicRuntime<Traits> {
public:
    // With false, "history" and "fail" stay unregistered.
    explicit TestRuntime(bool withTestActions = true);
    ~TestRuntime() override;

    using BasicRuntime::loadWorkflow;

    void saveEpguStatusHistory(Flow&) override;
    void persistAsync(Flow& workflow, abstract_workflow::YieldContext) override;
    void persistWorkflowData(Flow&) override;
    FlowPtr loadWorkflowAsync(const boost::uuids::uuid& id, abstract_workflow::YieldContext) override;
    // This override alone would hide the base's other loadWorkflow overloads, such as the one that
    // reads a definition file; the using-declaration above keeps them callable on a TestRuntime.
    FlowPtr loadWorkflow(const boost::uuids::uuid&) override;
    void reloadWorkflowData(const FlowPtr&) override;
    void reloadAsync(const FlowPtr&, abstract_workflow::YieldContext) override;
};

}  // namespace nuvex::orvo::workflow::test
