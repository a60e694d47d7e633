// Document-data schemas from definition XML: the schema is read, a document
// is built from it with its defaults, the schema is written as JSON and the
// new document is validated and written as JSON and XML. Bad schemas must end
// in an error, never in a crash.
#include "reached.h"

#include "workflow/document/document_data.h"
#include "workflow/document/document_data_schema.h"
#include "xml_document/document.h"
#include "xml_document/global_initializer.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace {

// No stored files: every file reference is unknown.
class NoFiles : public nuvex::orvo::workflow::IFileContentStorage {
public:
    std::optional<std::vector<char>> load(const boost::uuids::uuid&) override { return std::nullopt; }
    void save(const boost::uuids::uuid&, const std::vector<char>&) override {}
    bool isCached(const boost::uuids::uuid&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvex::orvo;
    static xml::DocumentFactory::GlobalInitializer libraries;
    std::shared_ptr<const document::IDocumentSchema> schema;
    try {
        // Shared, as every document is: reading the root takes a shared
        // reference to the document.
        const auto xml = std::make_shared<xml::Document>(reinterpret_cast<const char*>(data), size);
        schema = std::make_shared<workflow::DocumentDataSchema>(*xml);
    } catch (const std::exception&) {
        return 0;
    }
    fuzz::reached();
    rapidjson::Document json;
    workflow::schemaItemToJson(*schema->root(), json, json);
    try {
        workflow::DocumentData document(schema, std::make_shared<NoFiles>());
        document.validate([](const document::IDocumentItem*, const document::IDocumentSchemaItem*,
                             const std::error_code&, const document::ValidationDetails&) {});
        document.saveJson(nullptr);
        auto out = xml::Document::create("document");
        document.saveChildrenXml(*out, *out->root());
    } catch (const std::exception&) {
    }
    return 0;
}
