// workflow::DocumentDataSchema: the document schema of one workflow type,
// read from the "document_data" XML of its definition.
//
// The definition loader hands over a document whose root element's children
// are the top-level item elements (includes already resolved); the schema is
// built completely in the constructor and never changes afterwards, so it is
// shared by the engine's table of workflow types and by every document of
// that type, from any thread.
//
// Faults throw at once with a "workflow" error (7 to 11); numbers and dates
// that cannot be read throw the converters' own exceptions.
#pragma once

#include "workflow/document/schema.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <memory>
#include <string>

namespace nuvex::orvo::xml {
class Document;
class Element;
}  // namespace nuvex::orvo::xml

namespace nuvex::orvo::workflow {

class DocumentSchemaComplexItem;

class DocumentDataSchema final : public document::IDocumentSchema {
public:
    explicit DocumentDataSchema(const xml::Document& schemaDocument);
    ~DocumentDataSchema() override;
    DocumentDataSchema(const DocumentDataSchema&) = delete;
    DocumentDataSchema& operator=(const DocumentDataSchema&) = delete;

    const document::IDocumentSchemaComplexItem* root() const override;
    bool hasPath(const std::string& path) const override;

private:
    std::shared_ptr<DocumentSchemaComplexItem> root_;
};

// The most items a new document of one schema may make from the items'
// "min_occurs" (each instance of a leaf or a compound counts one). Real
// schemas make a few hundred; a schema past the bound is refused with error 7
// when it is read. Read while a schema is read; may be changed from any thread.
inline constexpr std::size_t kDefaultMaxNewDocumentItems = 100000;
void setMaxNewDocumentItems(std::size_t count);
std::size_t maxNewDocumentItems();

// The item name of a schema element: its "name" attribute, or its tag name
// when it has none. An empty "name", or one that is no XML name, is error 7
// (the latter naming the item).
std::string getItemName(const xml::Element& element);

// Makes `value` a JSON object describing the schema item and its subtree;
// strings, members and arrays live in `document`'s allocator.
void schemaItemToJson(const document::IDocumentSchemaItem& item, rapidjson::Value& value,
                      rapidjson::Document& document);

}  // namespace nuvex::orvo::workflow
