/*
 * Gives the tests schemas built from XML fragments, a file storage kept in a map whose failures
 * are switched by flags, and validation callbacks gathered into plain records that can be compared
 * after validate returns.
 */
#include "test_schemas.h"

#include "xml_document/document.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::workflow::testing {

std::shared_ptr<const DocumentDataSchema> schemaFromXml(const std::string& items) {
    const std::string text = "<schema>" + items + "</schema>";
    auto xml = std::make_shared<xml::Document>(text.data(), text.size());
    return std::make_shared<DocumentDataSchema>(*xml);
}

std::optional<std::vector<char>> MemoryStorage::load(const boost::uuids::uuid& fileId) {
    // Counted before anything can fail, so failed and unsuccessful lookups count too. An unknown
    // id gives nullopt, while an offline storage throws.
    ++loads;
    if (failLoads) {
        throw std::runtime_error("storage is offline");
    }
    auto it = files.find(fileId);
    if (it == files.end()) {
        return std::nullopt;
    }
    return it->second;
}

void MemoryStorage::save(const boost::uuids::uuid& fileId, const std::vector<char>& content) {
    if (failSaves) {
        throw std::runtime_error("storage is full");
    }
    files[fileId] = content;
}

// One flag answers for every id, whether or not files holds it.
bool MemoryStorage::isCached(const boost::uuids::uuid&) {
    return cached;
}

std::vector<Fault> faults(const document::IDocument& document, bool* valid) {
    std::vector<Fault> result;
    const bool ok = document.validate(
        [&](const document::IDocumentItem* item, const document::IDocumentSchemaItem* schemaItem,
            const std::error_code& error, const document::ValidationDetails& details) {
            Fault fault;
            fault.path = item != nullptr ? item->path() : "<group>";
            fault.code = error.value();
            // Fault keeps only the number, so the category is checked here; equal numbers from
            // different categories would otherwise look the same.
            EXPECT_STREQ(error.category().name(), "workflow");
            fault.schemaName = schemaItem->name();
            if (details) {
                fault.local = std::get<document::LocalFileErrorInfo>(*details);
            }
            result.push_back(std::move(fault));
        });
    if (valid != nullptr) {
        *valid = ok;
    }
    return result;
}

}  // namespace nuvex::orvo::workflow::testing
