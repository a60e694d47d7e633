// XML document parsing, with a print and an XPath walk over what was read.
#include "utils/exception.h"
#include "xml_document/document.h"
#include "xml_document/global_initializer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvex::orvo;
    static xml::DocumentFactory::GlobalInitializer libraries;
    try {
        // Held as the library hands documents out: elements share their document.
        auto document = std::make_shared<xml::Document>(reinterpret_cast<const char*>(data), size);
        document->toBytes(0, false);
        document->evaluate("//@*");
        document->evaluate("string(/*)");
        document->selectElements("//*[@Id or @ID or @id]");
    } catch (const Exception&) {
    }
    return 0;
}
