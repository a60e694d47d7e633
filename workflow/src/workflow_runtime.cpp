#include "workflow/workflow_runtime.h"

#include "workflow/document/document_data_schema.h"
#include "workflow/lifecycle_actions.h"
#include "workflow/runtime_definitions.h"

namespace nuvex::orvo::workflow {

std::shared_ptr<Traits::Schema> Traits::makeSchema(const std::shared_ptr<xml::Document>& document) {
    return std::make_shared<DocumentDataSchema>(*document);
}

void Traits::attachDocument(WorkflowData& data, const std::shared_ptr<Schema>& schema,
                            const std::shared_ptr<IFileContentStorage>& storage) {
    data.document = createDocument(schema, storage);
}

// The families that need the service's own data register here as they land.
Runtime::Runtime() {
    registerLifecycleActions(parser());
}

Runtime::~Runtime() {
    if (running()) stop();
}

}  // namespace nuvex::orvo::workflow
