// The XML actions over outside bytes: "parse_xml", then what definitions do
// with the result: print it again ("xml_bytes", in UTF-8 and in a legacy
// encoding), query it and walk its elements. Bad bytes must end in an
// error or a null document, never in a crash.
#include "reached.h"

#include "utils/exception.h"
#include "workflow/xml_actions.h"
#include "xml_document/global_initializer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvex::orvo;
    namespace detail = workflow::action::detail;
    static xml::DocumentFactory::GlobalInitializer libraries;
    try {
        const std::vector<char> bytes(data, data + size);
        auto document = detail::parseXml(bytes);
        if (!document) return 0;
        nuvex::orvo::fuzz::reached();
        detail::xmlBytes(document, "UTF-8");
        try {
            detail::xmlBytes(document, "windows-1251");
        } catch (const Exception&) {
            // Characters outside the code page.
        }
        detail::xpathValue(document, "string(/*)", nullptr);
        detail::findFirstElement(document, "Signature", "http://www.w3.org/2000/09/xmldsig#", nullptr);
        auto next = detail::enumXmlElements(document, "//*", nullptr);
        for (int i = 0; i < 4096; ++i) {
            auto element = next();
            if (!element.has_value()) break;
        }
    } catch (const Exception&) {
    }
    return 0;
}
