// The element names of a parse: for each, how many elements have it and the
// first of them. With it the layer finds "the one element so named" below
// the document element without walking the tree, for as long as the tree is
// as the parse left it (the document checks that).
//
// Names are told apart by the DOM's own pooled strings, so that counting
// costs a parse a pointer comparison an element; a document of more
// distinct names than kMostNames keeps no counts.
#pragma once

#include <xercesc/dom/DOMElement.hpp>

#include <cstddef>
#include <vector>

namespace nuvex::orvo::xml {

class ElementNames {
public:
    static constexpr std::size_t kMostNames = 256;

    void add(xercesc::DOMElement* element);
    // No counts from here on: an element the parse made that was not seen.
    void abandon() {
        overflowed_ = true;
        entries_.clear();
    }
    bool usable() const { return !overflowed_; }

    struct Found {
        std::size_t count = 0;
        xercesc::DOMElement* first = nullptr;  // when count is 1
    };
    // A null or empty namespace is none, as in the DOM's own lists.
    Found byNameNS(const XMLCh* namespaceUri, const XMLCh* localName) const;
    Found byTagName(const XMLCh* tagName) const;

private:
    struct Entry {
        const XMLCh* namespaceUri;
        const XMLCh* localName;
        const XMLCh* tagName;
        xercesc::DOMElement* first;
        std::size_t count;
    };
    std::vector<Entry> entries_;
    std::size_t last_ = 0;
    bool overflowed_ = false;
};

}  // namespace nuvex::orvo::xml
