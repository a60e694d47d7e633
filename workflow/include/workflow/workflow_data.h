// WorkflowData: what one workflow of the service carries besides its state:
// its parent, its document, the people it belongs to, its dates and the
// history entries waiting for the platform. Traits: the engine's traits of
// the service, over this record.
//
// The data is reached only through Workflow::withData, under the workflow's
// recursive mutex.
#pragma once

#include "abstract_workflow/workflow.h"
#include "workflow/document/document.h"
#include "workflow/environment.h"
#include "workflow/history_item.h"
#include "workflow/traits.h"
#include "workflow/xsd_unit.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/uuid/uuid.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuvex::orvo::xml {
class Document;
}

namespace nuvex::orvo::workflow {

struct Traits;
using Workflow = abstract_workflow::Workflow<Traits>;
using WorkflowPtr = std::shared_ptr<Workflow>;

struct WorkflowData {
    // Empty for a top-level workflow.
    WorkflowPtr parent;
    // The document's schema, document data and external identifier.
    std::shared_ptr<Document> document;
    std::optional<boost::uuids::uuid> creatorId;
    std::optional<boost::uuids::uuid> ownerId;
    std::optional<boost::uuids::uuid> personGroupId;
    std::optional<std::string> internalFlowState;
    std::optional<boost::gregorian::date> expiresAt;
    std::optional<boost::gregorian::date> correctionExpiresAt;
    // In the order added; new workflows start with none.
    std::vector<HistoryItem> history;
    // The SMEV 3 schema record of the workflow's documents, when it has one.
    std::optional<XsdUnit> xsdUnit;
};

struct Traits {
    using WorkflowData = workflow::WorkflowData;
    using EventContext = workflow::EventContext;
    using Environment = workflow::Environment;
    using Schema = const document::IDocumentSchema;

    static std::shared_ptr<Schema> makeSchema(const std::shared_ptr<xml::Document>& document);
    static void attachDocument(WorkflowData& data, const std::shared_ptr<Schema>& schema,
                               const std::shared_ptr<IFileContentStorage>& storage);
    static WorkflowPtr parentOf(const WorkflowData& data) { return data.parent; }
    static void clearHistory(WorkflowData& data) { data.history.clear(); }
    static std::optional<boost::uuids::uuid> personGroupOf(const WorkflowData& data) {
        return data.personGroupId;
    }
};

}  // namespace nuvex::orvo::workflow
