// Exclusive canonicalisation of bytes: the stream against the DOM walk over
// the document layer's parse of the same bytes. Both refuse the same inputs
// and, where they accept, write the same bytes; anything else aborts. The
// walk of a set of subtrees (the document less the last element child of
// its document element, as an enveloped signature there leaves it, then
// that element's first child joined back) must write what the same set
// asked node by node writes.
#include "reached.h"

#include "utils/exception.h"
#include "xml_document/document.h"
#include "xml_document/global_initializer.h"
#include "xmldsig/canonicalizer.h"

#include <xercesc/dom/DOM.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace xercesc;

bool within(const DOMNode* node, const DOMNode* root) {
    for (; node != nullptr; node = node->getNodeType() == DOMNode::ATTRIBUTE_NODE
                                       ? static_cast<const DOMAttr*>(node)->getOwnerElement()
                                       : node->getParentNode()) {
        if (node == root) return true;
    }
    return false;
}

void subtreesAgree(const DOMDocument* document, const nuvex::orvo::xmldsig::C14nParams& params) {
    using nuvex::orvo::xmldsig::Canonicalizer;
    using nuvex::orvo::xmldsig::SubtreeSet;
    const DOMElement* out = document->getDocumentElement()->getLastElementChild();
    if (out == nullptr) return;
    const DOMNode* back = out->getFirstChild();
    SubtreeSet set;
    set.start = document;
    SubtreeSet::Filter filter{{SubtreeSet::Operation::Subtract, {out}}};
    if (back != nullptr) filter.push_back({SubtreeSet::Operation::Union, {back}});
    set.filters.push_back(filter);
    auto listed = [out, back](const DOMNode* node) {
        return !within(node, out) || (back != nullptr && within(node, back));
    };
    if (Canonicalizer(set, params).readAll() != Canonicalizer(document, listed, params).readAll())
        std::abort();
}

}  // namespace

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
            subtreesAgree(document.dom(), params);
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
