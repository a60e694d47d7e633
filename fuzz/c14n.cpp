// Exclusive canonicalisation of bytes: the stream against the DOM walk over
// the document layer's parse of the same bytes. Both refuse the same inputs
// and, where they accept, write the same bytes; anything else aborts.
#include "reached.h"

#include "utils/exception.h"
#include "xml_document/document.h"
#include "xml_document/global_initializer.h"
#include "xmldsig/canonicalizer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvex::orvo;
    static xml::DocumentFactory::GlobalInitializer libraries;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool comments : {false, true}) {
        xmldsig::C14nParams params;
        params.method = xmldsig::C14nMethod::Exclusive;
        params.withComments = comments;
        if (size > 0 && data[0] % 2) params.inclusivePrefixes = {u"", u"a"};
        std::optional<std::string> dom;
        try {
            const xml::Document document(bytes.data(), bytes.size());
            dom = xmldsig::canonicalize(document.dom(), params);
            fuzz::reached();
        } catch (const Exception&) {
        }
        std::optional<std::string> stream;
        try {
            xmldsig::ByteStreamCanonicalizer canonicalizer(bytes, params);
            if (!canonicalizer.begin()) return 0;  // a document type: the DOM's
            stream = canonicalizer.readAll();
        } catch (const Exception&) {
        }
        if (dom != stream) std::abort();
    }
    return 0;
}
