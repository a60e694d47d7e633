// The XML side of loading a workflow definition, and the document of a new
// workflow. Loading gives the definition document, its
// document-data schema document with every include resolved, and its `states`
// element with the included state files appended.
//
// Include paths are relative to the configuration folder (an absolute path
// stands for itself); a ";" list keeps empty entries, which name the folder
// itself and so fail. A file that includes itself, directly or through other
// files, fails the definition with std::runtime_error. Stateless; any thread.
#pragma once

#include "localuser/trusted_path.h"
#include "workflow/document/document.h"
#include "xml_document/document.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace nuvex::orvo::workflow {

struct DefinitionDocuments {
    std::shared_ptr<xml::Document> definition;
    // Root "schema": the inline items of document_data, then the items of its
    // path list whose names are not taken yet, include items expanded.
    std::shared_ptr<xml::Document> schema;
    // The first `states` child of the root, its path list appended.
    std::shared_ptr<xml::Element> states;
};

// Reads `file`. Unreadable or malformed files, a missing document_data or
// states child, a bad include or an empty schema item name throw, and so
// does, with `writers` given, an included file that others than those
// writers could have changed.
DefinitionDocuments readDefinition(const std::filesystem::path& file,
                                   const std::filesystem::path& configDirectory,
                                   const std::optional<platform::localuser::TrustedWriters>& writers = {});

// The document of a new workflow: the type's schema, document data built
// from it over the file storage, everything else empty.
std::shared_ptr<Document> createDocument(const std::shared_ptr<const document::IDocumentSchema>& schema,
                                         const std::shared_ptr<IFileContentStorage>& storage);

}  // namespace nuvex::orvo::workflow
