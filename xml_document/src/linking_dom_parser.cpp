#include "linking_dom_parser.h"

#include "document_heap.h"
#include "hostile_input.h"

#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/impl/DOMAttrImpl.hpp>
#include <xercesc/dom/impl/DOMAttrMapImpl.hpp>
#include <xercesc/dom/impl/DOMCDATASectionImpl.hpp>
#include <xercesc/dom/impl/DOMCasts.hpp>
#include <xercesc/dom/impl/DOMCommentImpl.hpp>
#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/dom/impl/DOMDocumentTypeImpl.hpp>
#include <xercesc/dom/impl/DOMElementImpl.hpp>
#include <xercesc/dom/impl/DOMNodeIDMap.hpp>
#include <xercesc/dom/impl/DOMNodeVector.hpp>
#include <xercesc/dom/impl/DOMProcessingInstructionImpl.hpp>
#include <xercesc/dom/impl/DOMStringPool.hpp>
#include <xercesc/dom/impl/DOMTextImpl.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLBuffer.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/internal/ElemStack.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xml {
namespace {

// The implementation parts of a node of a type this parser makes, reached
// by static casts from its known type; any other node through the
// library's own casts.
struct NodeParts {
    DOMNodeImpl* node;
    DOMChildNode* child;
};

template <class Impl>
NodeParts linkedPartsAs(DOMNode* node) {
    Impl* impl = static_cast<Impl*>(node);
    return {static_cast<HasDOMNodeImpl*>(impl)->getNodeImpl(),
            static_cast<HasDOMChildImpl*>(impl)->getChildNodeImpl()};
}

NodeParts linkedPartsOf(DOMNode* node) {
    switch (node->getNodeType()) {
        case DOMNode::ELEMENT_NODE:
            return linkedPartsAs<DOMElementImpl>(node);
        case DOMNode::TEXT_NODE:
            return linkedPartsAs<DOMTextImpl>(node);
        case DOMNode::CDATA_SECTION_NODE:
            return linkedPartsAs<DOMCDATASectionImpl>(node);
        case DOMNode::COMMENT_NODE:
            return linkedPartsAs<DOMCommentImpl>(node);
        case DOMNode::PROCESSING_INSTRUCTION_NODE:
            return linkedPartsAs<DOMProcessingInstructionImpl>(node);
        default:
            return {castToNodeImpl(node), castToChildImpl(node)};
    }
}

// What DOMParentNode::appendChildFast does, without its casts: the child
// is owned by the parent's node, and the first child's previous sibling is
// the last child.
void appendLinked(DOMParentNode& parent, DOMNode* child) {
    const NodeParts parts = linkedPartsOf(child);
    DOMNodeImpl* node = parts.node;
    DOMChildNode* links = parts.child;
    node->fOwnerNode = parent.fContainingNode;
    node->isOwned(true);
    if (parent.fFirstChild != nullptr) {
        DOMChildNode* first = linkedPartsOf(parent.fFirstChild).child;
        DOMNode* last = first->previousSibling;
        linkedPartsOf(last).child->nextSibling = child;
        links->previousSibling = last;
        first->previousSibling = child;
    } else {
        parent.fFirstChild = child;
        node->isFirstChild(true);
        links->previousSibling = child;
    }
}

// The attribute map's node list, which the library keeps protected: named
// through a class of the map's own, as a pointer to the member.
struct AttributeMapNodes : DOMAttrMapImpl {
    static constexpr DOMNodeVector* DOMAttrMapImpl::*kNodes = &AttributeMapNodes::fNodes;
};

// What DOMAttrMapImpl::setNamedItemNSFast does, without its cast to the
// attribute's node part: the attribute replaces one of the same namespace
// and local name, or goes in at its place in the order of qualified names.
// Each call is linear in the map. REQUIRES: the map's list is reserved.
void setAttributeLinked(DOMAttrMapImpl* map, DOMAttrImpl* attribute) {
    DOMNodeVector* nodes = map->*AttributeMapNodes::kNodes;
    int i = map->findNamePoint(attribute->getNamespaceURI(), attribute->getLocalName());
    if (i >= 0) {
        nodes->setElementAt(attribute, static_cast<XMLSize_t>(i));
        return;
    }
    i = map->findNamePoint(attribute->getNodeName());
    if (i < 0) i = -1 - i;
    nodes->insertElementAt(attribute, static_cast<XMLSize_t>(i));
}

// The document's table of names is looked at after this many names asked
// for, or as many as it has chains: a walk of its chains costs each name
// asked for a few steps.
constexpr std::size_t kNamesBetweenTableChecks = 4096;

// Up to this many attributes a start tag's go into the map one by one.
constexpr XMLSize_t kAttributesInsertedOneByOne = 16;

std::u16string_view nameText(const XMLCh* name) {
    return name != nullptr ? std::u16string_view(name) : std::u16string_view();
}

// The map that inserting `attributes` one by one (setAttributeLinked) into
// an empty map gives, made by sorting: when no two share a qualified name,
// nor a namespace and local name, the map is their order of qualified
// names (the library's code unit order). Otherwise they are inserted one
// by one. REQUIRES: the map is empty and its list reserved.
void setAttributesLinked(DOMAttrMapImpl* map, const std::vector<DOMAttrImpl*>& attributes) {
    auto byExpandedName = [](const DOMAttrImpl* a, const DOMAttrImpl* b) {
        const std::u16string_view ua = nameText(a->getNamespaceURI()), ub = nameText(b->getNamespaceURI());
        if (ua != ub) return ua < ub;
        return nameText(a->getLocalName()) < nameText(b->getLocalName());
    };
    auto sameExpandedName = [&](const DOMAttrImpl* a, const DOMAttrImpl* b) {
        return !byExpandedName(a, b) && !byExpandedName(b, a);
    };
    auto byQualifiedName = [](const DOMAttrImpl* a, const DOMAttrImpl* b) {
        return nameText(a->getNodeName()) < nameText(b->getNodeName());
    };
    auto sameQualifiedName = [](const DOMAttrImpl* a, const DOMAttrImpl* b) {
        return nameText(a->getNodeName()) == nameText(b->getNodeName());
    };
    std::vector<DOMAttrImpl*> sorted = attributes;
    std::sort(sorted.begin(), sorted.end(), byExpandedName);
    bool unique = std::adjacent_find(sorted.begin(), sorted.end(), sameExpandedName) == sorted.end();
    if (unique) {
        std::sort(sorted.begin(), sorted.end(), byQualifiedName);
        unique = std::adjacent_find(sorted.begin(), sorted.end(), sameQualifiedName) == sorted.end();
    }
    if (!unique) {
        for (DOMAttrImpl* attribute : attributes) setAttributeLinked(map, attribute);
        return;
    }
    DOMNodeVector* nodes = map->*AttributeMapNodes::kNodes;
    for (DOMAttrImpl* attribute : sorted) nodes->addElement(attribute);
}

// What putting `added` one by one into a map that holds `held` gives, by
// the library's rule (an attribute replaces the one of its namespace and
// local name in place, or goes in at its place in the order of qualified
// names, before one of the same qualified name), made by one merge. Only
// while every map on the way stays in that order does the merge give the
// same: when `held` is out of order, a replaced attribute's qualified name
// is not its successor's, or two attributes share a key or a qualified name
// where the library could not tell them apart, it answers false and
// leaves `merged` and `replaced` to be ignored.
using AttributeKey = std::pair<std::u16string_view, std::u16string_view>;

struct AttributeKeyHash {
    std::size_t operator()(const AttributeKey& key) const {
        const std::hash<std::u16string_view> hash;
        return hash(key.first) * 31 + hash(key.second);
    }
};

AttributeKey keyOf(const DOMNode* attribute) {
    const XMLCh* local = attribute->getLocalName();
    return {nameText(attribute->getNamespaceURI()),
            nameText(local != nullptr ? local : attribute->getNodeName())};
}

bool mergeAttributes(DOMNodeVector* held, const std::vector<DOMAttrImpl*>& added,
                     std::vector<DOMNode*>& merged, std::vector<DOMNode*>& replaced) {
    auto qualified = [](const DOMNode* node) { return nameText(node->getNodeName()); };
    std::vector<DOMNode*> kept;
    if (held != nullptr)
        for (XMLSize_t i = 0; i < held->size(); ++i) kept.push_back(held->elementAt(i));
    for (std::size_t i = 1; i < kept.size(); ++i)
        if (!(qualified(kept[i - 1]) < qualified(kept[i]))) return false;
    // Where each key is: in `kept` (index) or in `inserted` (~index).
    std::unordered_map<AttributeKey, std::ptrdiff_t, AttributeKeyHash> places;
    places.reserve(kept.size() + added.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!places.emplace(keyOf(kept[i]), static_cast<std::ptrdiff_t>(i)).second) return false;
    std::vector<DOMNode*> inserted;
    for (DOMAttrImpl* attribute : added) {
        const auto [place, isNew] =
            places.emplace(keyOf(attribute), ~static_cast<std::ptrdiff_t>(inserted.size()));
        if (isNew) {
            inserted.push_back(attribute);
            continue;
        }
        DOMNode*& slot = place->second >= 0 ? kept[place->second] : inserted[~place->second];
        if (qualified(slot) != qualified(attribute)) return false;
        replaced.push_back(slot);
        slot = attribute;
    }
    auto byQualifiedName = [&](const DOMNode* a, const DOMNode* b) { return qualified(a) < qualified(b); };
    std::sort(inserted.begin(), inserted.end(), byQualifiedName);
    for (std::size_t i = 1; i < inserted.size(); ++i)
        if (!byQualifiedName(inserted[i - 1], inserted[i])) return false;
    merged.clear();
    merged.reserve(kept.size() + inserted.size());
    // An inserted attribute goes before a kept one of its qualified name.
    std::merge(kept.begin(), kept.end(), inserted.begin(), inserted.end(), std::back_inserter(merged),
               [&](const DOMNode* fromInserted, const DOMNode* fromKept) {
                   return !byQualifiedName(fromKept, fromInserted);
               });
    return true;
}

// Whether the document type's internal subset is being read, which the
// library keeps protected.
struct DocumentTypeReading : DOMDocumentTypeImpl {
    static constexpr bool DOMDocumentTypeImpl::*kReading = &DocumentTypeReading::fIntSubsetReading;
};

// Puts `merged` in the map in place of what it held.
void setMergedAttributes(DOMAttrMapImpl* map, const std::vector<DOMNode*>& merged) {
    DOMNodeVector*& nodes = map->*AttributeMapNodes::kNodes;
    if (nodes == nullptr) {
        if (merged.empty()) return;
        map->reserve(merged.size());
    }
    nodes->reset();
    for (DOMNode* node : merged) nodes->addElement(node);
}

// Up to this many attributes a map is still made one by one when the merge
// above cannot give the library's order; beyond, the document is refused.
constexpr std::size_t kAttributesPutOutOfOrder = 256;

// The document type keeps its elements' defaults in a table of a fixed 193
// chains, which every element made looks in: a document type may give
// attribute lists to this many elements, far more than real ones have.
constexpr std::size_t kElementsWithAttributeLists = 10000;

[[noreturn]] void refuseOutOfOrder(const XMLCh* element, std::size_t attributes) {
    throw InputBoundExceeded("element '" + toUtf8(element) + "' has " + std::to_string(attributes) +
                             " attributes, declared ones among them, of which two share a local name and " +
                             "a namespace under different prefixes: at most " +
                             std::to_string(kAttributesPutOutOfOrder) + " are allowed so");
}

// The document's table of names, which the library keeps protected: its
// chains hang from `fNameTable`, found by XMLString::hash modulo
// `fNameTableSize`, which every look-up reads afresh.
struct DocumentNameTable : DOMDocumentImpl {
    static constexpr DOMStringPoolEntry** DOMDocumentImpl::*kChains = &DocumentNameTable::fNameTable;
    static constexpr XMLSize_t DOMDocumentImpl::*kSize = &DocumentNameTable::fNameTableSize;
};

// Makes the table at least half as large as the names it holds and
// `expected` more, relinking them; the old chains stay on the document's
// heap, a geometric share of what the names themselves take.
void growNameTable(DOMDocumentImpl* document, std::size_t expected) {
    DOMStringPoolEntry** chains = document->*DocumentNameTable::kChains;
    const XMLSize_t size = document->*DocumentNameTable::kSize;
    std::size_t names = 0;
    for (XMLSize_t i = 0; i < size; ++i)
        for (const DOMStringPoolEntry* entry = chains[i]; entry != nullptr; entry = entry->fNext) ++names;
    names += expected;
    if (names <= 2 * size) return;
    const XMLSize_t grown = 2 * names + 1;
    auto** table = static_cast<DOMStringPoolEntry**>(document->allocate(grown * sizeof(DOMStringPoolEntry*)));
    std::fill(table, table + grown, nullptr);
    for (XMLSize_t i = 0; i < size; ++i)
        for (DOMStringPoolEntry* entry = chains[i]; entry != nullptr;) {
            DOMStringPoolEntry* next = entry->fNext;
            DOMStringPoolEntry*& chain = table[XMLString::hash(entry->fString, grown)];
            entry->fNext = chain;
            chain = entry;
            entry = next;
        }
    document->*DocumentNameTable::kChains = table;
    document->*DocumentNameTable::kSize = grown;
}

DOMParentNode& parentPartOf(DOMNode* element) {
    return static_cast<DOMElementImpl*>(element)->fParent;
}

}  // namespace

void ElementNames::add(DOMElement* element) {
    if (overflowed_) return;
    const XMLCh* uri = element->getNamespaceURI();
    const XMLCh* local = element->getLocalName();
    const XMLCh* tag = element->getTagName();
    auto same = [&](const Entry& entry) {
        return entry.namespaceUri == uri && entry.localName == local && entry.tagName == tag;
    };
    if (last_ < entries_.size() && same(entries_[last_])) {
        ++entries_[last_].count;
        return;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (same(entries_[i])) {
            ++entries_[i].count;
            last_ = i;
            return;
        }
    if (entries_.size() == kMostNames) {
        overflowed_ = true;
        entries_.clear();
        return;
    }
    last_ = entries_.size();
    entries_.push_back({uri, local, tag, element, 1});
}

ElementNames::Found ElementNames::byNameNS(const XMLCh* namespaceUri, const XMLCh* localName) const {
    Found found;
    for (const Entry& entry : entries_)
        if (XMLString::equals(entry.namespaceUri, namespaceUri) &&
            XMLString::equals(entry.localName, localName)) {
            found.count += entry.count;
            found.first = entry.first;
        }
    return found;
}

ElementNames::Found ElementNames::byTagName(const XMLCh* tagName) const {
    Found found;
    for (const Entry& entry : entries_)
        if (XMLString::equals(entry.tagName, tagName)) {
            found.count += entry.count;
            found.first = entry.first;
        }
    return found;
}

LinkingDomParser::LinkingDomParser()
    : XercesDOMParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr),
      names_(std::make_shared<ElementNames>()) {}

bool LinkingDomParser::linksHere() const {
    return fDocumentType == nullptr && fCurrentParent != nullptr &&
           fCurrentParent->getNodeType() == DOMNode::ELEMENT_NODE && getDoNamespaces() &&
           !getCreateSchemaInfo() && !getDoXInclude();
}

bool LinkingDomParser::keepsXpathTree() const {
    return fDocumentType == nullptr && getDoNamespaces() && !getCreateSchemaInfo() && !getDoXInclude();
}

void LinkingDomParser::xpathTreeAfterLibrary(DOMNode* before) {
    if (!xpath_) return;
    if (!keepsXpathTree() || fCurrentParent != fDocument) {
        xpath_.reset();
        return;
    }
    DOMNode* made = fDocument->getLastChild();
    if (made != before) xpath_->leaf(made);
}

std::unique_ptr<XpathTree> LinkingDomParser::takeXpathTree() {
    if (!xpath_) return nullptr;
    std::unique_ptr<XpathTree> tree = xpath_->finish();
    xpath_.reset();
    return tree;
}

void LinkingDomParser::flushText() {
    if (!textPending_) return;
    textPending_ = false;
    if (fCurrentNode->getNodeType() == DOMNode::TEXT_NODE) {
        static_cast<DOMTextImpl*>(fCurrentNode)->appendDataFast(pendingText_.data(), pendingText_.size());
    } else {
        DOMNode* node = wholeText(pendingText_.data(), pendingText_.size(), false);
        appendLinked(parentPartOf(fCurrentParent), node);
        fCurrentNode = node;
        if (xpath_) xpath_->leaf(node);
    }
    pendingText_.clear();
}

// A character data node takes its buffer from the document's recycled ones
// when there is one (DOMCharacterDataImpl): one of the exact size is handed
// over just before. A later edit that lengthens the node reallocates, as it
// would once past the library's margin.
DOMNode* LinkingDomParser::wholeText(const XMLCh* text, XMLSize_t length, bool cdataSection) {
    fDocument->releaseBuffer(new (fDocument) DOMBuffer(fDocument, length + 1));
    return cdataSection ? static_cast<DOMNode*>(createCDATASection(text, length)) : createText(text, length);
}

void LinkingDomParser::startElement(const XMLElementDecl& elemDecl, const unsigned int urlId,
                                    const XMLCh* const elemPrefix, const RefVectorOf<XMLAttr>& attrList,
                                    const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) {
    flushText();
    // The document element (linked by the document's checked appendChild)
    // and declared attributes stay with the library.
    bool declared = elemDecl.hasAttDefs();
    for (XMLSize_t i = 0; i < attrCount && !declared; ++i)
        declared = attrList.elementAt(i)->getType() != XMLAttDef::CData;
    if (!linksHere() || declared) {
        DOMNode* parent = fCurrentParent;
        // Many undeclared attributes go on the element here: the library's
        // handler puts each in its map by a linear search.
        const bool attributesHere = !declared && attrCount > kAttributesInsertedOneByOne &&
                                    getDoNamespaces() && !getCreateSchemaInfo();
        namesAskedFor(3 + 4 * attrCount);
        libraryStartsElement_ = true;
        libraryEndedElement_ = false;
        if (declared && getDoNamespaces() && !getCreateSchemaInfo() && fDocument != nullptr) {
            makeDeclaredDefaults();
            startDeclaredElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
        } else {
            XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList,
                                          attributesHere ? 0 : attrCount, isEmpty, isRoot);
        }
        libraryStartsElement_ = false;
        // The library's handler leaves its new element current, unless it
        // has ended it at once: then it is its parent's last child.
        DOMNode* made = isEmpty ? (parent != nullptr ? parent->getLastChild() : nullptr) : fCurrentNode;
        const bool element = made != nullptr && made->getNodeType() == DOMNode::ELEMENT_NODE;
        if (element && attributesHere) putAttributes(static_cast<DOMElement*>(made), attrList, attrCount);
        if (element)
            names_->add(static_cast<DOMElement*>(made));
        else
            names_->abandon();
        // The document element is the one the tree takes from the library.
        if (xpath_ && (!element || declared || parent != fDocument || !keepsXpathTree())) xpath_.reset();
        if (xpath_) {
            xpath_->startElement(static_cast<DOMElement*>(made));
            if (libraryEndedElement_) xpath_->endElement();
        }
        return;
    }
    namesAskedFor(3 + 4 * attrCount);
    DOMElement* element = makeElement(elemDecl, urlId, elemPrefix);
    putAttributes(element, attrList, attrCount);

    appendLinked(parentPartOf(fCurrentParent), element);
    names_->add(element);
    if (xpath_) xpath_->startElement(element);
    fCurrentParent = element;
    fCurrentNode = element;
    fWithinElement = true;
    if (isEmpty) endElement(elemDecl, urlId, isRoot, elemPrefix);
}

DOMElement* LinkingDomParser::makeElement(const XMLElementDecl& elemDecl, const unsigned int urlId,
                                          const XMLCh* const elemPrefix) {
    const XMLScanner* scanner = getScanner();
    const XMLCh* localName = elemDecl.getBaseName();
    if (urlId == scanner->getEmptyNamespaceId())
        return createElementNS(nullptr, nullptr, localName, localName);
    if (elemPrefix != nullptr && *elemPrefix != 0) {
        qualifiedName_.assign(elemPrefix);
        qualifiedName_ += u':';
        qualifiedName_ += localName;
        return createElementNS(scanner->getURIText(urlId), elemPrefix, localName, qualifiedName_.c_str());
    }
    return createElementNS(scanner->getURIText(urlId), nullptr, localName, localName);
}

DOMAttrImpl* LinkingDomParser::makeAttribute(DOMElement* element, const XMLAttr& given) {
    const XMLScanner* scanner = getScanner();
    unsigned int uriId = given.getURIId();
    const XMLCh* name = given.getName();
    const XMLCh* prefix = given.getPrefix();
    if ((prefix == nullptr || *prefix == 0) && XMLString::equals(name, XMLUni::fgXMLNSString))
        uriId = scanner->getXMLNSNamespaceId();
    const XMLCh* namespaceUri =
        uriId != scanner->getEmptyNamespaceId() ? scanner->getURIText(uriId) : nullptr;
    auto* attribute = static_cast<DOMAttrImpl*>(createAttrNS(namespaceUri, prefix, name, given.getQName()));
    attribute->fNode.fOwnerNode = element;
    attribute->fNode.isOwned(true);
    // DOMAttrImpl::setValueFast: the value is the attribute's one text child.
    if (const XMLCh* value = given.getValue())
        appendLinked(attribute->fParent, wholeText(value, XMLString::stringLen(value), false));
    attribute->fNode.isSpecified(true);
    attribute->setSpecified(given.getSpecified());
    return attribute;
}

void LinkingDomParser::putAttributes(DOMElement* element, const RefVectorOf<XMLAttr>& attrList,
                                     XMLSize_t attrCount) {
    if (attrCount == 0) return;
    DOMAttrMapImpl* map = static_cast<DOMElementImpl*>(element)->fAttributes;
    map->reserve(attrCount);
    const bool oneByOne = attrCount <= kAttributesInsertedOneByOne;
    std::vector<DOMAttrImpl*> many;
    if (!oneByOne) many.reserve(attrCount);
    for (XMLSize_t i = 0; i < attrCount; ++i) {
        DOMAttrImpl* attribute = makeAttribute(element, *attrList.elementAt(i));
        if (oneByOne)
            setAttributeLinked(map, attribute);
        else
            many.push_back(attribute);
    }
    if (!oneByOne) setAttributesLinked(map, many);
}

void LinkingDomParser::startDeclaredElement(const XMLElementDecl& elemDecl, const unsigned int urlId,
                                            const XMLCh* const elemPrefix,
                                            const RefVectorOf<XMLAttr>& attrList, const XMLSize_t attrCount,
                                            const bool isEmpty, const bool isRoot) {
    XMLScanner* scanner = getScanner();
    DOMElement* element = makeElement(elemDecl, urlId, elemPrefix);
    auto* impl = static_cast<DOMElementImpl*>(element);

    // The start tag's attributes (the scanner's defaults among them) go
    // into a map that holds the document type's defaults already.
    std::vector<DOMAttrImpl*> given;
    given.reserve(attrCount);
    for (XMLSize_t i = 0; i < attrCount; ++i) {
        const XMLAttr* from = attrList.elementAt(i);
        DOMAttrImpl* attribute = makeAttribute(element, *from);
        given.push_back(attribute);
        // Only the first attribute of an ID value is in the document's
        // table (the one found for it by the table's probe); another of the
        // same value would walk past all those before it.
        if (from->getType() == XMLAttDef::ID) {
            DOMNodeIDMap* ids = fDocument->getNodeIDMap();
            if (ids == nullptr || ids->find(attribute->getValue()) == nullptr)
                attribute->addAttrToIDNodeMap();
            else
                attribute->fNode.isIdAttr(true);
        }
    }
    DOMAttrMapImpl* map = impl->fAttributes;
    std::vector<DOMNode*> merged;
    std::vector<DOMNode*> replaced;
    const XMLSize_t held = map->getLength();
    if (mergeAttributes(map->*AttributeMapNodes::kNodes, given, merged, replaced)) {
        setMergedAttributes(map, merged);
    } else {
        if (held + given.size() > kAttributesPutOutOfOrder)
            refuseOutOfOrder(element->getTagName(), held + given.size());
        map->reserve(given.size());
        for (DOMAttrImpl* attribute : given) setAttributeLinked(map, attribute);
    }

    // The element's own copy of its defaults, each made again as the
    // library's handler makes it, with the namespace its prefix has here.
    if (elemDecl.hasAttDefs()) {
        XMLAttDefList& declared = elemDecl.getAttDefList();
        std::vector<DOMAttrImpl*> defaults;
        std::vector<const XMLAttDef*> definitions;
        XMLBuffer prefix;
        for (XMLSize_t i = 0; i < declared.getAttDefCount(); ++i) {
            XMLAttDef& definition = declared.getAttDef(i);
            const XMLAttDef::DefAttTypes type = definition.getDefaultType();
            if (type == XMLAttDef::Default || type == XMLAttDef::Fixed) {
                const XMLCh* qualified = definition.getFullName();
                int colon = -1;
                unsigned int uriId =
                    scanner->resolveQName(qualified, prefix, ElemStack::Mode_Attribute, colon);
                if (XMLString::equals(qualified, XMLUni::fgXMLNSString))
                    uriId = scanner->getXMLNSNamespaceId();
                const XMLCh* namespaceUri =
                    uriId != scanner->getEmptyNamespaceId() ? scanner->getURIText(uriId) : nullptr;
                defaults.push_back(
                    static_cast<DOMAttrImpl*>(fDocument->createAttributeNS(namespaceUri, qualified)));
                definitions.push_back(&definition);
            }
            definition.reset();
        }
        DOMAttrMapImpl* own = impl->fDefaultAttributes;
        merged.clear();
        replaced.clear();
        if (mergeAttributes(own->*AttributeMapNodes::kNodes, defaults, merged, replaced)) {
            for (DOMAttrImpl* attribute : defaults) {
                attribute->fNode.fOwnerNode = element;
                attribute->fNode.isOwned(true);
            }
            setMergedAttributes(own, merged);
            for (DOMNode* previous : replaced) {
                castToNodeImpl(previous)->fOwnerNode = fDocument;
                castToNodeImpl(previous)->isOwned(false);
                previous->release();
            }
        } else {
            if (own->getLength() + defaults.size() > kAttributesPutOutOfOrder)
                refuseOutOfOrder(element->getTagName(), own->getLength() + defaults.size());
            for (DOMAttrImpl* attribute : defaults)
                if (DOMAttr* previous = impl->setDefaultAttributeNodeNS(attribute)) previous->release();
        }
        if (!defaults.empty()) map->hasDefaults(true);
        for (std::size_t i = 0; i < defaults.size(); ++i)
            if (const XMLCh* value = definitions[i]->getValue()) {
                appendLinked(defaults[i]->fParent, wholeText(value, XMLString::stringLen(value), false));
                defaults[i]->setSpecified(false);
            }
    }

    if (fCurrentParent != fDocument)
        castToParentImpl(fCurrentParent)->appendChildFast(element);
    else
        fCurrentParent->appendChild(element);
    fCurrentParent = element;
    fCurrentNode = element;
    fWithinElement = true;
    if (isEmpty) endElement(elemDecl, urlId, isRoot, elemPrefix);
}

void LinkingDomParser::endAttList(const DTDElementDecl& elemDecl) {
    if (fDocumentType->*DocumentTypeReading::kReading) fInternalSubset.append(chCloseAngle);
    if (!elemDecl.hasAttDefs()) return;
    const XMLSize_t count = elemDecl.getAttDefList().getAttDefCount();
    const auto [place, isNew] = attributeListPlaces_.emplace(&elemDecl, attributeLists_.size());
    if (isNew && attributeLists_.size() == kElementsWithAttributeLists)
        throw InputBoundExceeded("the document type declares attribute lists of more than " +
                                 std::to_string(kElementsWithAttributeLists) + " elements");
    if (isNew)
        attributeLists_.push_back({&elemDecl, {count}});
    else
        attributeLists_[place->second].counts.push_back(count);
}

void LinkingDomParser::endIntSubset() {
    XercesDOMParser::endIntSubset();
    makeDeclaredDefaults();
}

// What the library's handler makes at the end of each attribute list: an
// element of the document type's own with every declared attribute that
// has a value, put in one by one, a namespace given by its prefix alone
// ("xmlns" or any other). Made once here from all of them, in the order of
// the elements' first lists; when two share a namespace and local name the
// order of puts decides, and every list's element is made as it would be.
void LinkingDomParser::makeDeclaredDefaults() {
    if (attributeLists_.empty() || fDocumentType == nullptr) return;
    std::vector<AttributeListEnds> lists = std::move(attributeLists_);
    attributeLists_.clear();
    attributeListPlaces_.clear();
    XMLBuffer uri;
    auto makeDefault = [&](const XMLAttDef& definition) {
        const XMLCh* qualified = definition.getFullName();
        const int colon = DOMDocumentImpl::indexofQualifiedName(qualified);
        uri.reset();
        const std::u16string_view name(qualified);
        if (colon > 0)
            uri.append(name.substr(0, colon) == u"xmlns" ? XMLUni::fgXMLNSURIName : XMLUni::fgXMLURIName);
        else if (name == u"xmlns")
            uri.append(XMLUni::fgXMLNSURIName);
        return static_cast<DOMAttrImpl*>(fDocument->createAttributeNS(uri.getRawBuffer(), qualified));
    };
    auto setDefaultValue = [&](DOMAttrImpl* attribute, const XMLAttDef& definition) {
        const XMLCh* value = definition.getValue();
        appendLinked(attribute->fParent, wholeText(value, XMLString::stringLen(value), false));
        attribute->setSpecified(false);
    };
    auto keep = [&](DOMNode* element) {
        if (DOMNode* previous = fDocumentType->getElements()->setNamedItem(element)) previous->release();
    };
    for (const AttributeListEnds& ends : lists) {
        XMLAttDefList& declared = ends.element->getAttDefList();
        namesAskedFor(1 + 3 * declared.getAttDefCount());
        std::vector<DOMAttrImpl*> attributes;
        std::vector<const XMLAttDef*> definitions;
        DOMElement* element = fDocument->createElement(ends.element->getFullName());
        for (XMLSize_t i = 0; i < declared.getAttDefCount(); ++i) {
            const XMLAttDef& definition = declared.getAttDef(i);
            if (definition.getValue() == nullptr) continue;
            attributes.push_back(makeDefault(definition));
            definitions.push_back(&definition);
        }
        auto* impl = static_cast<DOMElementImpl*>(element);
        std::vector<DOMNode*> merged;
        std::vector<DOMNode*> replaced;
        if (mergeAttributes(nullptr, attributes, merged, replaced) && replaced.empty()) {
            for (DOMAttrImpl* attribute : attributes) {
                attribute->fNode.fOwnerNode = element;
                attribute->fNode.isOwned(true);
            }
            setMergedAttributes(impl->fAttributes, merged);
            for (std::size_t i = 0; i < attributes.size(); ++i)
                setDefaultValue(attributes[i], *definitions[i]);
            keep(element);
            continue;
        }
        // Some replace others: each list's element in turn, as the
        // library's handler makes them.
        std::size_t puts = 0;
        for (const XMLSize_t count : ends.counts) puts += count;
        if (puts > kAttributesPutOutOfOrder) refuseOutOfOrder(ends.element->getFullName(), puts);
        for (DOMAttrImpl* attribute : attributes) attribute->release();
        element->release();
        for (const XMLSize_t count : ends.counts) {
            element = fDocument->createElement(ends.element->getFullName());
            for (XMLSize_t i = 0; i < count && i < declared.getAttDefCount(); ++i) {
                const XMLAttDef& definition = declared.getAttDef(i);
                if (definition.getValue() == nullptr) continue;
                DOMAttrImpl* attribute = makeDefault(definition);
                if (DOMAttr* previous = element->setAttributeNodeNS(attribute)) previous->release();
                setDefaultValue(attribute, definition);
            }
            keep(element);
        }
    }
}

void LinkingDomParser::namesAskedFor(std::size_t names) {
    namesUnchecked_ += names;
    if (fDocument == nullptr || namesUnchecked_ < std::max<std::size_t>(kNamesBetweenTableChecks,
                                                                        fDocument->*DocumentNameTable::kSize))
        return;
    namesUnchecked_ = 0;
    growNameTable(fDocument, names);
}

void LinkingDomParser::endElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                                  const XMLCh* const elemPrefix) {
    flushText();
    if (libraryStartsElement_)
        libraryEndedElement_ = true;
    else if (xpath_)
        xpath_->endElement();
    if (!linksHere()) {
        XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
        return;
    }
    fCurrentNode = fCurrentParent;
    const DOMNodeImpl* node = linkedPartsOf(fCurrentNode).node;
    fCurrentParent = node->isOwned() ? node->fOwnerNode : nullptr;
    if (fCurrentParent == nullptr && fDocument != nullptr) {
        fCurrentNode = fDocument->getDocumentElement();
        fCurrentParent = fCurrentNode;
    }
    if (fCurrentParent == fDocument) fWithinElement = false;
}

void LinkingDomParser::docCharacters(const XMLCh* const chars, const XMLSize_t length,
                                     const bool cdataSection) {
    if (!fWithinElement || !linksHere()) {
        flushText();
        // Outside the document element the library's handler drops text.
        if (fWithinElement) xpath_.reset();
        XercesDOMParser::docCharacters(chars, length, cdataSection);
        return;
    }
    if (cdataSection) {
        flushText();
        DOMNode* node = wholeText(chars, length, true);
        appendLinked(parentPartOf(fCurrentParent), node);
        fCurrentNode = node;
        if (xpath_) xpath_->leaf(node);
    } else {
        pendingText_.append(chars, length);
        textPending_ = true;
    }
}

void LinkingDomParser::docComment(const XMLCh* const comment) {
    flushText();
    if (!linksHere()) {
        DOMNode* before = fDocument != nullptr ? fDocument->getLastChild() : nullptr;
        XercesDOMParser::docComment(comment);
        xpathTreeAfterLibrary(before);
        return;
    }
    if (!getCreateCommentNodes()) return;
    DOMNode* node = fDocument->createComment(comment);
    appendLinked(parentPartOf(fCurrentParent), node);
    fCurrentNode = node;
    if (xpath_) xpath_->leaf(node);
}

void LinkingDomParser::docPI(const XMLCh* const target, const XMLCh* const data) {
    flushText();
    if (!linksHere()) {
        DOMNode* before = fDocument != nullptr ? fDocument->getLastChild() : nullptr;
        XercesDOMParser::docPI(target, data);
        xpathTreeAfterLibrary(before);
        return;
    }
    DOMNode* node = fDocument->createProcessingInstruction(target, data);
    appendLinked(parentPartOf(fCurrentParent), node);
    fCurrentNode = node;
    if (xpath_) xpath_->leaf(node);
}

// The events below make no node here; the text before them is made first.
void LinkingDomParser::ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length,
                                           const bool cdataSection) {
    flushText();
    if (fWithinElement) xpath_.reset();
    XercesDOMParser::ignorableWhitespace(chars, length, cdataSection);
}

void LinkingDomParser::startEntityReference(const XMLEntityDecl& entDecl) {
    flushText();
    xpath_.reset();
    XercesDOMParser::startEntityReference(entDecl);
}

void LinkingDomParser::endEntityReference(const XMLEntityDecl& entDecl) {
    flushText();
    XercesDOMParser::endEntityReference(entDecl);
}

// A parse that failed part way leaves nothing for the next one.
void LinkingDomParser::startDocument() {
    names_ = std::make_shared<ElementNames>();
    namesUnchecked_ = 0;
    textPending_ = false;
    pendingText_.clear();
    // What the library's handler does, with the document on the layer's heap
    // (document_heap.h) instead of the parser's manager.
    fDocument = static_cast<DOMDocumentImpl*>(
        DOMImplementation::getImplementation()->createDocument(&documentHeap()));
    fCurrentParent = fDocument;
    fCurrentNode = fDocument;
    fDocument->setErrorChecking(false);
    fDocument->setDocumentURI(getScanner()->getLocator()->getSystemId());
    fDocument->setInputEncoding(getScanner()->getReaderMgr()->getCurrentEncodingStr());
    xpath_.reset();
    libraryStartsElement_ = false;
    attributeLists_.clear();
    attributeListPlaces_.clear();
    if (buildsXpathTree_) xpath_ = std::make_unique<XpathTree::Builder>(fDocument);
}

void LinkingDomParser::endDocument() {
    flushText();
    makeDeclaredDefaults();
    XercesDOMParser::endDocument();
}

}  // namespace nuvex::orvo::xml
