// workflow::Document: the document record of one workflow instance: the
// schema of its type, its document data and the two identifiers the
// platform and the state services portal keep with it.
//
// Kept by the workflow's data (a shared pointer) and used only under the
// workflow's data lock.
#pragma once

#include "workflow/document/document_data.h"

#include <memory>
#include <optional>
#include <string>

namespace nuvex::orvo::workflow {

struct Document {
    Document(std::shared_ptr<const document::IDocumentSchema> documentSchema,
             std::shared_ptr<IFileContentStorage> storage)
        : schema(documentSchema), data(std::move(documentSchema), std::move(storage)) {}

    std::shared_ptr<const document::IDocumentSchema> schema;
    DocumentData data;
    // Absent until first set; once set, an empty text is a value.
    std::optional<std::string> externalId;
    std::optional<std::string> epguOrderId;
};

}  // namespace nuvex::orvo::workflow
