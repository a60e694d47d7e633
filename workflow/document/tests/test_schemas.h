// Helpers of the document-data tests: schemas from XML text, an in-memory
// file storage that counts its calls, and the validation faults as a list.
#pragma once

#include "workflow/document/document_data.h"
#include "workflow/document/document_data_schema.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace nuvex::orvo::workflow::testing {

// `items` is the text inside the "schema" root element.
std::shared_ptr<const DocumentDataSchema> schemaFromXml(const std::string& items);

class MemoryStorage : public IFileContentStorage {
public:
    std::optional<std::vector<char>> load(const boost::uuids::uuid& fileId) override;
    void save(const boost::uuids::uuid& fileId, const std::vector<char>& content) override;
    bool isCached(const boost::uuids::uuid& fileId) override;

    std::map<boost::uuids::uuid, std::vector<char>> files;
    bool cached = true;
    bool failLoads = false;
    bool failSaves = false;
    int loads = 0;
};

struct Fault {
    std::string path;  // "<group>" for a fault without an item
    int code = 0;
    std::string schemaName;
    std::optional<document::LocalFileErrorInfo> local;
};

// Every fault validate reports, in order; `valid` gets validate's result.
std::vector<Fault> faults(const document::IDocument& document, bool* valid = nullptr);

}  // namespace nuvex::orvo::workflow::testing
