// Document data JSON from outside into a schema with every kind of item:
// loaded as the platform's and the peers' data is (JsonOrigin::Peer), then
// validated, written as JSON and XML, and the JSON read back into a second
// document. Bad input must end in an error, never in a crash.
#include "reached.h"

#include "workflow/document/document_data.h"
#include "workflow/document/document_data_schema.h"
#include "xml_document/document.h"
#include "xml_document/global_initializer.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace nuvex::orvo;

// No stored files: every file reference is unknown.
class NoFiles : public workflow::IFileContentStorage {
public:
    std::optional<std::vector<char>> load(const boost::uuids::uuid&) override { return std::nullopt; }
    void save(const boost::uuids::uuid&, const std::vector<char>&) override {}
    bool isCached(const boost::uuids::uuid&) override { return false; }
};

const char kSchema[] = R"(<schema>
  <title type="string" min_occurs="0"><pattern value="[A-Z].*"/></title>
  <count type="integer" min_occurs="0" minimum="-5" maximum="500"/>
  <ratio type="float" min_occurs="0" decimals="2"/>
  <flag type="boolean" min_occurs="0"/>
  <day type="date" min_occurs="0"/>
  <at type="datetime" min_occurs="0"/>
  <blob type="binary" min_occurs="0"/>
  <scan type="file" min_occurs="0" max_occurs="*"/>
  <people type="all" min_occurs="0" max_occurs="3">
    <name type="string"/><tags type="string" min_occurs="0" max_occurs="*"/>
    <address type="all" min_occurs="0"><city type="string"/></address>
  </people>
  <choice type="one_of" min_occurs="0"><text type="string"/><num type="all"><n type="integer"/></num></choice>
</schema>)";

struct Fixture {
    Fixture() {
        const auto xml = std::make_shared<xml::Document>(kSchema, sizeof kSchema - 1);
        schema = std::make_shared<workflow::DocumentDataSchema>(*xml);
        storage = std::make_shared<NoFiles>();
    }
    std::shared_ptr<const document::IDocumentSchema> schema;
    std::shared_ptr<workflow::IFileContentStorage> storage;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static xml::DocumentFactory::GlobalInitializer libraries;
    static const Fixture fixture;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    workflow::DocumentData document(fixture.schema, fixture.storage);
    try {
        document.loadJson(text);
        fuzz::reached();
    } catch (const std::exception&) {
        // Refused; what was loaded before the fault must still be usable.
    }
    document.validate([](const document::IDocumentItem*, const document::IDocumentSchemaItem*,
                         const std::error_code&, const document::ValidationDetails&) {});
    try {
        auto xml = xml::Document::create("document");
        auto root = xml->root();
        document.saveChildrenXml(*xml, *root);
        std::vector<workflow::DocumentFileInfo> files;
        const auto written = document.saveJson(&files);
        workflow::DocumentData again(fixture.schema, fixture.storage);
        again.loadJson(written);
    } catch (const std::exception&) {
    }
    return 0;
}
