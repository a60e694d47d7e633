#include "xpath_tree.h"

#include "hostile_input.h"

#include <xalanc/Include/XalanMemoryManagement.hpp>
#include <xalanc/PlatformSupport/DOMStringHelper.hpp>
#include <xalanc/XalanDOM/XalanAttr.hpp>
#include <xalanc/XalanDOM/XalanCDATASection.hpp>
#include <xalanc/XalanDOM/XalanComment.hpp>
#include <xalanc/XalanDOM/XalanDOMString.hpp>
#include <xalanc/XalanDOM/XalanElement.hpp>
#include <xalanc/XalanDOM/XalanEntityReference.hpp>
#include <xalanc/XalanDOM/XalanNamedNodeMap.hpp>
#include <xalanc/XalanDOM/XalanNodeList.hpp>
#include <xalanc/XalanDOM/XalanProcessingInstruction.hpp>
#include <xalanc/XalanDOM/XalanText.hpp>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLDocumentHandler.hpp>
#include <xercesc/sax2/LexicalHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nuvex::orvo::xml {

using xalanc::XalanDOMString;
using xalanc::XalanNode;
using xercesc::DOMNode;
using IndexType = XalanNode::IndexType;
using xalanc::XalanSize_t;

namespace {

// The four names of a node, shared by every node with the same DOM names.
struct Names {
    const XalanDOMString* name;
    const XalanDOMString* localName;
    const XalanDOMString* namespaceUri;
    const XalanDOMString* prefix;
};

struct NameKey {
    const XMLCh* name;
    const XMLCh* namespaceUri;
    const XMLCh* localName;
    const XMLCh* prefix;
    bool operator==(const NameKey&) const = default;
};

struct NameKeyHash {
    std::size_t operator()(const NameKey& key) const {
        const std::hash<const void*> h;
        std::size_t seed = h(key.name);
        for (const void* p : {static_cast<const void*>(key.namespaceUri),
                              static_cast<const void*>(key.localName), static_cast<const void*>(key.prefix)})
            seed ^= h(p) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
        return seed;
    }
};

// A node's list of children, for the few callers that ask for one.
class ChildList : public xalanc::XalanNodeList {
public:
    explicit ChildList(const XalanNode& parent) : parent_(parent) {}
    XalanNode* item(XalanSize_t index) const override {
        XalanNode* node = parent_.getFirstChild();
        for (; node != nullptr && index > 0; --index) node = node->getNextSibling();
        return node;
    }
    XalanSize_t getLength() const override {
        XalanSize_t length = 0;
        for (XalanNode* node = parent_.getFirstChild(); node != nullptr; node = node->getNextSibling())
            ++length;
        return length;
    }

private:
    const XalanNode& parent_;
};

// Where a tree's nodes and texts live: blocks of kBlock bytes aligned to
// kBlock, each beginning with the tree it belongs to and its number, so
// that a node finds its tree from its own address and need not keep it,
// and links to the nodes of its tree in 32 bits: the block's number and
// the node's place in it (a million nodes for every 10 MB of short
// records). What does not fit a block (an element's attributes past some
// six hundred, a long text) is allocated alone and found by no address or
// link.
class NodeArena {
public:
    // The first block alone is small enough for the C library to carve out
    // of its heap (an aligned request of this size is below its threshold
    // for mapping), so that a small tree costs no mapping and finds its
    // memory touched; the others are cut kSlab at a time from one aligned
    // allocation, which wastes nothing around them.
    static constexpr std::size_t kBlock = std::size_t{1} << 15;
    static constexpr std::size_t kSlab = std::size_t{1} << 20;
    // A link: the block's number above kPlaceBits, the place in units of 8
    // bytes below.
    static constexpr unsigned kPlaceBits = 12;
    static constexpr std::size_t kMostBlocks = std::size_t{1} << (32 - kPlaceBits);
    // No node lies at the first two places of block 0 (its header): the
    // link 0 is none, 1 the document node, which lives outside.
    static constexpr std::uint32_t kNone = 0;
    static constexpr std::uint32_t kDocument = 1;

    explicit NodeArena(XpathTree::Impl& tree) : tree_(tree) {}
    ~NodeArena() {
        for (void* slab : slabs_) std::free(slab);
        for (void* alone : alone_) ::operator delete(alone);
    }
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    void* allocate(std::size_t size, std::size_t align) {
        if (size > kBlock - sizeof(Header) - align) {
            roomForOneMore(alone_);
            void* made = ::operator new(size);
            alone_.push_back(made);
            return made;
        }
        std::size_t at = (used_ + align - 1) & ~(align - 1);
        if (block_ == nullptr || at + size > kBlock) {
            if (blocks_.size() == kMostBlocks) throw std::bad_alloc();
            roomForOneMore(blocks_);
            if (slabLeft_ == 0) {
                const std::size_t size = slabs_.empty() ? kBlock : kSlab;
                roomForOneMore(slabs_);
                slab_ = static_cast<char*>(std::aligned_alloc(kBlock, size));
                if (slab_ == nullptr) throw std::bad_alloc();
                slabs_.push_back(slab_);
                slabLeft_ = size / kBlock;
            }
            block_ = slab_;
            slab_ += kBlock;
            --slabLeft_;
            blocks_.push_back(block_);
            new (block_) Header{&tree_, static_cast<std::uint32_t>(blocks_.size() - 1)};
            at = (sizeof(Header) + align - 1) & ~(align - 1);
        }
        used_ = at + size;
        return block_ + at;
    }

    // The tree of something this arena's blocks hold.
    static XpathTree::Impl& treeOf(const void* held) { return *headerOf(held).tree; }

    // The link to something a block holds, 8-aligned.
    static std::uint32_t linkTo(const void* held) {
        const auto place = reinterpret_cast<std::uintptr_t>(held) & (kBlock - 1);
        return headerOf(held).number << kPlaceBits | static_cast<std::uint32_t>(place >> 3);
    }
    // What a link from linkTo leads to.
    void* at(std::uint32_t link) const {
        return static_cast<char*>(blocks_[link >> kPlaceBits]) +
               (static_cast<std::size_t>(link & ((1u << kPlaceBits) - 1)) << 3);
    }

private:
    // Room made before the memory it will list is taken, so that the push
    // that follows cannot fail and lose it; the list grows by half again, not
    // by one, or each new block would copy the whole list.
    template <class List>
    static void roomForOneMore(List& list) {
        if (list.size() == list.capacity()) list.reserve(list.size() + list.size() / 2 + 8);
    }

    struct alignas(16) Header {
        XpathTree::Impl* tree;
        std::uint32_t number;
    };
    static const Header& headerOf(const void* held) {
        return *reinterpret_cast<const Header*>(reinterpret_cast<std::uintptr_t>(held) & ~(kBlock - 1));
    }

    XpathTree::Impl& tree_;
    char* slab_ = nullptr;  // the next block of the last slab
    std::size_t slabLeft_ = 0;
    std::vector<void*> slabs_;
    char* block_ = nullptr;
    std::size_t used_ = 0;
    std::vector<void*> blocks_;
    std::vector<void*> alone_;
};

}  // namespace

struct XpathTree::Impl {
    explicit Impl(XpathTree& tree)
        : owner(tree),
          memory(xalanc::XalanMemMgrs::getDefaultXercesMemMgr()),
          empty(memory),
          children(tree),
          arena(*this) {
        static const XMLCh kText[] = u"#text";
        static const XMLCh kCData[] = u"#cdata-section";
        static const XMLCh kComment[] = u"#comment";
        textNames = namesOf(kText, nullptr, nullptr, nullptr);
        cdataNames = namesOf(kCData, nullptr, nullptr, nullptr);
        commentNames = namesOf(kComment, nullptr, nullptr, nullptr);
    }

    // The names of every text, CDATA section or comment, as the DOM has them.
    const Names* typeNames(XalanNode::NodeType type) const {
        return type == XalanNode::TEXT_NODE            ? textNames
               : type == XalanNode::CDATA_SECTION_NODE ? cdataNames
                                                       : commentNames;
    }

    // A text of the pool of names, by content.
    const XalanDOMString* pooled(const XMLCh* text) {
        if (text == nullptr || *text == 0) return &empty;
        const std::u16string_view key(text);
        const auto found = pool.find(key);
        if (found != pool.end()) return found->second;
        const XalanDOMString* made =
            &strings.emplace_back(text, memory, static_cast<XalanDOMString::size_type>(key.size()));
        pool.emplace(std::u16string_view(made->c_str(), made->length()), made);
        return made;
    }

    // Neighbouring nodes mostly share their names (a record's few element
    // and attribute names in turn): the last few found are tried before the
    // table.
    const Names* namesOf(const DOMNode* node) {
        const NameKey key{node->getNodeName(), node->getNamespaceURI(), node->getLocalName(),
                          node->getPrefix()};
        for (const RecentNames& recent : recentNames)
            if (recent.names != nullptr && recent.key == key) return recent.names;
        const Names* found = nullptr;
        if (const auto it = names.find(key); it != names.end()) {
            found = &it->second;
        } else {
            const Names made{pooled(key.name), pooled(key.localName), pooled(key.namespaceUri),
                             pooled(key.prefix)};
            found = &names.emplace(key, made).first->second;
        }
        recentNames[nextRecent] = {key, found};
        nextRecent = (nextRecent + 1) % std::size(recentNames);
        return found;
    }

    const XalanDOMString* valueOf(const DOMNode* node) {
        // An attribute's value is its one text child, read without the
        // attribute's own getter, which reaches it through the DOM's casts.
        const XMLCh* value = nullptr;
        const DOMNode* child =
            node->getNodeType() == DOMNode::ATTRIBUTE_NODE ? node->getFirstChild() : nullptr;
        if (child != nullptr && child->getNextSibling() == nullptr &&
            child->getNodeType() == DOMNode::TEXT_NODE)
            value = child->getNodeValue();
        else
            value = node->getNodeValue();
        if (value == nullptr || *value == 0) return &empty;
        return &strings.emplace_back(
            value, memory, static_cast<XalanDOMString::size_type>(xercesc::XMLString::stringLen(value)));
    }

    // A value kept in the arena by a tree read from bytes.
    const XalanDOMString* valueOf(std::u16string_view text) {
        if (text.empty()) return &empty;
        return &strings.emplace_back(text.data(), memory,
                                     static_cast<XalanDOMString::size_type>(text.size()));
    }

    // A copy of `text` in the arena, its length before it (see kept), or
    // null for none.
    const void* keep(std::u16string_view text) {
        if (text.empty()) return nullptr;
        void* block =
            arena.allocate(sizeof(std::size_t) + text.size() * sizeof(char16_t), alignof(std::size_t));
        *static_cast<std::size_t*>(block) = text.size();
        std::copy(text.begin(), text.end(),
                  reinterpret_cast<char16_t*>(static_cast<std::size_t*>(block) + 1));
        return block;
    }
    static std::u16string_view kept(const void* block) {
        if (block == nullptr) return {};
        const auto* length = static_cast<const std::size_t*>(block);
        return {reinterpret_cast<const char16_t*>(length + 1), *length};
    }

    // The list of a node's children, made on the first request: few
    // callers ask for one.
    const xalanc::XalanNodeList* childListOf(const XalanNode& parent) {
        const auto found = childLists.find(&parent);
        if (found != childLists.end()) return found->second;
        const ChildList* made = &childListStore.emplace_back(parent);
        childLists.emplace(&parent, made);
        return made;
    }

    // The names of a node read from bytes, shared by content.
    const Names* namesOf(const XMLCh* name, const XMLCh* namespaceUri, const XMLCh* localName,
                         const XMLCh* prefix) {
        const Names made{pooled(name), pooled(localName), pooled(namespaceUri), pooled(prefix)};
        const NameKey key{made.name->c_str(), made.namespaceUri->c_str(), made.localName->c_str(),
                          made.prefix->c_str()};
        return &names.emplace(key, made).first->second;
    }

    template <class T>
    T* make(std::size_t count = 1) {
        return static_cast<T*>(arena.allocate(sizeof(T) * count, alignof(T)));
    }

    XalanNode* makeNode(const DOMNode* node, XalanNode* parent, IndexType& next, bool& container);
    void build(const xercesc::DOMDocument* document);
    void build(const char* data, std::size_t length);
    void indexNodes() const;

    XpathTree& owner;
    xercesc::MemoryManager& memory;
    XalanDOMString empty;
    ChildList children;
    NodeArena arena;
    std::deque<XalanDOMString> strings;
    std::unordered_map<std::u16string_view, const XalanDOMString*> pool;
    std::unordered_map<NameKey, Names, NameKeyHash> names;
    std::deque<ChildList> childListStore;
    std::unordered_map<const XalanNode*, const ChildList*> childLists;
    // Whether the tree was read from bytes: its nodes then keep their
    // texts where the others keep their DOM node.
    bool fromBytes = false;
    struct RecentNames {
        NameKey key{};
        const Names* names = nullptr;
    };
    RecentNames recentNames[8];
    std::size_t nextRecent = 0;
    const Names* textNames = nullptr;
    const Names* cdataNames = nullptr;
    const Names* commentNames = nullptr;
    XalanNode* firstChild = nullptr;
    XalanNode* lastChild = nullptr;
    xalanc::XalanElement* documentElement = nullptr;
    // DOM nodes to tree nodes, filled by one walk on the first look-up.
    mutable std::unordered_map<const DOMNode*, XalanNode*> index;
};

namespace {

// The links of a node (NodeArena): an attribute has none, a text, comment
// or processing instruction no children.
struct SiblingLinks {
    std::uint32_t previous = NodeArena::kNone;
    std::uint32_t next = NodeArena::kNone;
};
struct ChildLinks {
    std::uint32_t first = NodeArena::kNone;
    std::uint32_t last = NodeArena::kNone;
};
// What a node of some types does without (each its own type, so that two
// take no room).
template <int>
struct Without {};

// What every node of the tree keeps, whatever its interface. A tree has a
// million nodes for every 10 MB of short records, so each keeps only what
// its type needs: its DOM node or, read from bytes, its text (Impl::keep);
// the links its type has; its names unless its type gives them (a text's
// are "#text"), and its value unless it has none (an element's is empty).
template <class Interface, XalanNode::NodeType kType>
class Node : public Interface {
    static constexpr bool kSiblings = kType != XalanNode::ATTRIBUTE_NODE;
    static constexpr bool kContainer =
        kType == XalanNode::ELEMENT_NODE || kType == XalanNode::ENTITY_REFERENCE_NODE;
    static constexpr bool kTypeNamed = kType == XalanNode::TEXT_NODE ||
                                       kType == XalanNode::CDATA_SECTION_NODE ||
                                       kType == XalanNode::COMMENT_NODE;

public:
    // REQUIRES: the node is in the tree's arena, or is an attribute whose
    // owner element is.
    Node(XpathTree::Impl& tree, const DOMNode* dom, IndexType index, XalanNode* parent)
        : source_(dom), index_(static_cast<std::uint32_t>(index)) {
        if constexpr (kSiblings)
            parent_ = linkTo(tree, parent);
        else
            parent_ = parent;
    }

    const DOMNode* dom() const { return tree().fromBytes ? nullptr : static_cast<const DOMNode*>(source_); }
    // For a tree read from bytes: the names and the value (kept in the arena).
    void setNames(const Names* names) {
        if constexpr (!kTypeNamed) names_ = names;
    }
    void setText(const void* kept) { source_ = kept; }
    void link(XalanNode* previous, XalanNode* next) {
        if constexpr (kSiblings) {
            siblings_.previous = linkTo(tree(), previous);
            siblings_.next = linkTo(tree(), next);
        }
    }
    void setChildren(XalanNode* first, XalanNode* last) {
        if constexpr (kContainer) {
            children_.first = linkTo(tree(), first);
            children_.last = linkTo(tree(), last);
        }
    }

    const XalanDOMString& getNodeName() const override { return *names().name; }
    const XalanDOMString& getNodeValue() const override { return value(); }
    XalanNode::NodeType getNodeType() const override { return kType; }
    XalanNode* getParentNode() const override {
        if constexpr (kSiblings)
            return linked(parent_);
        else
            return nullptr;
    }
    const xalanc::XalanNodeList* getChildNodes() const override { return tree().childListOf(*this); }
    XalanNode* getFirstChild() const override {
        if constexpr (kContainer)
            return linked(children_.first);
        else
            return nullptr;
    }
    XalanNode* getLastChild() const override {
        if constexpr (kContainer)
            return linked(children_.last);
        else
            return nullptr;
    }
    XalanNode* getPreviousSibling() const override {
        if constexpr (kSiblings)
            return linked(siblings_.previous);
        else
            return nullptr;
    }
    XalanNode* getNextSibling() const override {
        if constexpr (kSiblings)
            return linked(siblings_.next);
        else
            return nullptr;
    }
    const xalanc::XalanNamedNodeMap* getAttributes() const override { return nullptr; }
    xalanc::XalanDocument* getOwnerDocument() const override { return &tree().owner; }
    const XalanDOMString& getNamespaceURI() const override { return *names().namespaceUri; }
    const XalanDOMString& getPrefix() const override { return *names().prefix; }
    const XalanDOMString& getLocalName() const override { return *names().localName; }
    bool isIndexed() const override { return true; }
    IndexType getIndex() const override { return index_; }

protected:
    const Names& names() const {
        if constexpr (kTypeNamed) {
            return *tree().typeNames(kType);
        } else {
            if (names_ == nullptr) names_ = tree().namesOf(static_cast<const DOMNode*>(source_));
            return *names_;
        }
    }
    const XalanDOMString& value() const {
        if constexpr (kContainer) {
            return tree().empty;
        } else {
            if (value_ == nullptr) {
                XpathTree::Impl& in = tree();
                value_ = in.fromBytes ? in.valueOf(XpathTree::Impl::kept(source_))
                                      : in.valueOf(static_cast<const DOMNode*>(source_));
            }
            return *value_;
        }
    }

    // An attribute's array may be allocated alone: its element is not.
    XpathTree::Impl& tree() const {
        if constexpr (kSiblings)
            return NodeArena::treeOf(this);
        else
            return NodeArena::treeOf(parent_);
    }
    static std::uint32_t linkTo(const XpathTree::Impl& tree, const XalanNode* node);
    XalanNode* linked(std::uint32_t link) const;

    const void* source_;  // the DOM node, or read from bytes the kept text
    // The parent; an attribute's owner element.
    std::conditional_t<kSiblings, std::uint32_t, XalanNode*> parent_;
    std::uint32_t index_;
    // An element's number of attributes.
    [[no_unique_address]] std::conditional_t<kContainer, std::uint32_t, Without<4>> extra_{};
    [[no_unique_address]] std::conditional_t<kSiblings, SiblingLinks, Without<0>> siblings_;
    [[no_unique_address]] std::conditional_t<kContainer, ChildLinks, Without<1>> children_;
    [[no_unique_address]] mutable std::conditional_t<kTypeNamed, Without<2>, const Names*> names_{};
    [[no_unique_address]] mutable std::conditional_t<kContainer, Without<3>, const XalanDOMString*> value_{};
};

template <class Interface, XalanNode::NodeType kType>
std::uint32_t Node<Interface, kType>::linkTo(const XpathTree::Impl& tree, const XalanNode* node) {
    if (node == nullptr) return NodeArena::kNone;
    if (node == &tree.owner) return NodeArena::kDocument;
    return NodeArena::linkTo(node);
}

template <class Interface, XalanNode::NodeType kType>
XalanNode* Node<Interface, kType>::linked(std::uint32_t link) const {
    if (link == NodeArena::kNone) return nullptr;
    XpathTree::Impl& in = tree();
    if (link == NodeArena::kDocument) return &in.owner;
    return static_cast<XalanNode*>(in.arena.at(link));
}

class AttrNode;

class ElementNode : public Node<xalanc::XalanElement, XalanNode::ELEMENT_NODE>,
                    public xalanc::XalanNamedNodeMap {
public:
    using Node::Node;

    void setAttributes(AttrNode* attributes, XalanSize_t count) {
        attributes_ = attributes;
        extra_ = static_cast<std::uint32_t>(count);
    }
    AttrNode* attributes() const { return attributes_; }
    XalanSize_t attributeCount() const { return extra_; }

    const XalanNamedNodeMap* getAttributes() const override { return this; }
    const XalanDOMString& getTagName() const override { return getNodeName(); }

    // XalanNamedNodeMap
    XalanNode* item(XalanSize_t index) const override;
    XalanNode* getNamedItem(const XalanDOMString& name) const override;
    XalanNode* getNamedItemNS(const XalanDOMString& namespaceUri,
                              const XalanDOMString& localName) const override;
    XalanSize_t getLength() const override { return extra_; }

private:
    AttrNode* attributes_ = nullptr;
};

class AttrNode : public Node<xalanc::XalanAttr, XalanNode::ATTRIBUTE_NODE> {
public:
    AttrNode(XpathTree::Impl& tree, const DOMNode* dom, IndexType index, ElementNode* owner)
        : Node(tree, dom, index, owner) {}

    const XalanDOMString& getName() const override { return getNodeName(); }
    const XalanDOMString& getValue() const override { return value(); }
    xalanc::XalanElement* getOwnerElement() const override;
};

xalanc::XalanElement* AttrNode::getOwnerElement() const {
    return static_cast<ElementNode*>(parent_);
}

XalanNode* ElementNode::item(XalanSize_t index) const {
    return index < extra_ ? &attributes_[index] : nullptr;
}

XalanNode* ElementNode::getNamedItem(const XalanDOMString& name) const {
    for (XalanSize_t i = 0; i < extra_; ++i)
        if (attributes_[i].getNodeName() == name) return &attributes_[i];
    return nullptr;
}

XalanNode* ElementNode::getNamedItemNS(const XalanDOMString& namespaceUri,
                                       const XalanDOMString& localName) const {
    for (XalanSize_t i = 0; i < extra_; ++i)
        if (attributes_[i].getNamespaceURI() == namespaceUri && attributes_[i].getLocalName() == localName)
            return &attributes_[i];
    return nullptr;
}

template <class Interface, XalanNode::NodeType kType>
class TextLike : public Node<Interface, kType> {
public:
    using Node<Interface, kType>::Node;
    const XalanDOMString& getData() const override { return this->value(); }
};

class TextNode : public TextLike<xalanc::XalanText, XalanNode::TEXT_NODE> {
public:
    using TextLike::TextLike;
    bool isWhitespace() const override { return xalanc::isXMLWhitespace(getData()); }
};

class CDataNode : public TextLike<xalanc::XalanCDATASection, XalanNode::CDATA_SECTION_NODE> {
public:
    using TextLike::TextLike;
    bool isWhitespace() const override { return xalanc::isXMLWhitespace(getData()); }
};

using CommentNode = TextLike<xalanc::XalanComment, XalanNode::COMMENT_NODE>;

class PiNode : public Node<xalanc::XalanProcessingInstruction, XalanNode::PROCESSING_INSTRUCTION_NODE> {
public:
    using Node::Node;
    const XalanDOMString& getTarget() const override { return getNodeName(); }
    const XalanDOMString& getData() const override { return value(); }
};

using EntityReferenceNode = Node<xalanc::XalanEntityReference, XalanNode::ENTITY_REFERENCE_NODE>;

// Sets the links of whichever node class `node` is.
template <class F>
void withNode(XalanNode* node, F&& f) {
    switch (node->getNodeType()) {
        case XalanNode::ELEMENT_NODE:
            return f(static_cast<ElementNode*>(node));
        case XalanNode::TEXT_NODE:
            return f(static_cast<TextNode*>(node));
        case XalanNode::CDATA_SECTION_NODE:
            return f(static_cast<CDataNode*>(node));
        case XalanNode::COMMENT_NODE:
            return f(static_cast<CommentNode*>(node));
        case XalanNode::PROCESSING_INSTRUCTION_NODE:
            return f(static_cast<PiNode*>(node));
        case XalanNode::ENTITY_REFERENCE_NODE:
            return f(static_cast<EntityReferenceNode*>(node));
        case XalanNode::ATTRIBUTE_NODE:
            return f(static_cast<AttrNode*>(node));
        default:
            break;
    }
}

// The children made so far under one parent, while a builder walks its
// source: each new node is linked after the last one.
struct ChildLevel {
    XalanNode* parent;
    XalanNode* first = nullptr;
    XalanNode* last = nullptr;

    void append(XalanNode* made) {
        if (last != nullptr) {
            XalanNode* before = last;
            withNode(before, [&](auto* b) { b->link(b->getPreviousSibling(), made); });
            withNode(made, [&](auto* m) { m->link(before, nullptr); });
        } else {
            first = made;
        }
        last = made;
    }

    // The walk leaves this parent: it takes the children made under it.
    void close(XpathTree::Impl& tree) const {
        if (parent == &tree.owner) {
            tree.firstChild = first;
            tree.lastChild = last;
        } else {
            withNode(parent, [&](auto* p) { p->setChildren(first, last); });
        }
    }
};

}  // namespace

// The node of the tree for `node`, the next index its own (an element's
// attributes take the ones after it), linked to nothing yet; null for the
// document type, which the tree has no node for. `container` tells whether
// the node's children follow.
XalanNode* XpathTree::Impl::makeNode(const DOMNode* node, XalanNode* parent, IndexType& next,
                                     bool& container) {
    container = false;
    switch (node->getNodeType()) {
        case DOMNode::ELEMENT_NODE: {
            auto* element = new (make<ElementNode>()) ElementNode(*this, node, next++, parent);
            // Names are read while the DOM node is at hand: most queries
            // test every element's and attribute's.
            element->setNames(namesOf(node));
            const xercesc::DOMNamedNodeMap* attributes = node->getAttributes();
            const XalanSize_t count = attributes != nullptr ? attributes->getLength() : 0;
            if (count > 0) {
                AttrNode* attrs = make<AttrNode>(count);
                for (XalanSize_t i = 0; i < count; ++i) {
                    const DOMNode* attribute = attributes->item(i);
                    new (&attrs[i]) AttrNode(*this, attribute, next++, element);
                    attrs[i].setNames(namesOf(attribute));
                }
                element->setAttributes(attrs, count);
            }
            if (parent == &owner && documentElement == nullptr) documentElement = element;
            container = true;
            return element;
        }
        case DOMNode::TEXT_NODE:
            return new (make<TextNode>()) TextNode(*this, node, next++, parent);
        case DOMNode::CDATA_SECTION_NODE:
            return new (make<CDataNode>()) CDataNode(*this, node, next++, parent);
        case DOMNode::COMMENT_NODE:
            return new (make<CommentNode>()) CommentNode(*this, node, next++, parent);
        case DOMNode::PROCESSING_INSTRUCTION_NODE:
            return new (make<PiNode>()) PiNode(*this, node, next++, parent);
        case DOMNode::ENTITY_REFERENCE_NODE:
            container = true;
            return new (make<EntityReferenceNode>()) EntityReferenceNode(*this, node, next++, parent);
        default:  // the document type
            return nullptr;
    }
}

// One walk without recursion: each node is made when it is reached, its
// attributes right after an element, so that indices follow document order
// (an element, its attributes, its descendants).
void XpathTree::Impl::build(const xercesc::DOMDocument* document) {
    IndexType next = 1;
    std::vector<ChildLevel> stack;
    stack.push_back({&owner});
    const DOMNode* node = document->getFirstChild();
    while (node != nullptr) {
        ChildLevel& level = stack.back();
        bool container = false;
        XalanNode* made = makeNode(node, level.parent, next, container);
        if (made != nullptr) level.append(made);
        if (container && node->getFirstChild() != nullptr) {
            stack.push_back({made});
            node = node->getFirstChild();
            continue;
        }
        while (node != nullptr && node->getNextSibling() == nullptr) {
            node = node->getParentNode();
            if (node == nullptr || node == document) {
                node = nullptr;
                break;
            }
            stack.back().close(*this);
            stack.pop_back();
        }
        if (node != nullptr) node = node->getNextSibling();
    }
    stack.front().close(*this);
}

struct XpathTree::Builder::State {
    std::unique_ptr<XpathTree> tree;
    std::vector<ChildLevel> stack;
    IndexType next = 1;
};

XpathTree::Builder::Builder(const xercesc::DOMDocument* document) : state_(std::make_unique<State>()) {
    state_->tree.reset(new XpathTree(document, Unbuilt{}));
    state_->stack.push_back({state_->tree.get()});
}

XpathTree::Builder::~Builder() = default;

void XpathTree::Builder::startElement(const xercesc::DOMElement* element) {
    bool container = false;
    ChildLevel& level = state_->stack.back();
    XalanNode* made = state_->tree->impl_->makeNode(element, level.parent, state_->next, container);
    level.append(made);
    state_->stack.push_back({made});
}

void XpathTree::Builder::endElement() {
    state_->stack.back().close(*state_->tree->impl_);
    state_->stack.pop_back();
}

void XpathTree::Builder::leaf(const xercesc::DOMNode* node) {
    bool container = false;
    ChildLevel& level = state_->stack.back();
    if (XalanNode* made = state_->tree->impl_->makeNode(node, level.parent, state_->next, container))
        level.append(made);
}

std::unique_ptr<XpathTree> XpathTree::Builder::finish() {
    state_->stack.front().close(*state_->tree->impl_);
    return std::move(state_->tree);
}

namespace {

// The parser's events, turned into the nodes the DOM parser makes of them
// (its document handler in Xerces' AbstractDOMParser): character data
// outside the document element is dropped, adjacent character data in one
// text node, each CDATA section a node of its own, and an element's
// attributes in the parser's order, the declarations among them (xmlns
// itself in the namespace of declarations). Numbering follows document
// order as the DOM walk numbers: an element, its attributes, its content.
class BytesBuilder : public xercesc::XMLDocumentHandler, public xercesc::LexicalHandler {
public:
    BytesBuilder(XpathTree::Impl& tree, XpathTree& owner, std::size_t length)
        : tree_(tree), owner_(owner), bounds_(length) {
        stack_.push_back({&owner});
    }

    void parse(const char* data, std::size_t length) {
        security_.setEntityExpansionLimit(kEntityExpansionLimit);
        std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
        reader->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, true);
        reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
        reader->setFeature(xercesc::XMLUni::fgXercesDynamic, false);
        reader->setFeature(xercesc::XMLUni::fgXercesSchema, false);
        reader->setFeature(xercesc::XMLUni::fgXercesSchemaFullChecking, false);
        reader->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
        reader->setFeature(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
        reader->setProperty(xercesc::XMLUni::fgXercesSecurityManager, &security_);
        // No resolver is needed: nothing external is read before the
        // document type, which ends this parse.
        // The scanner of the DOM parse (see Document).
        reader->setProperty(xercesc::XMLUni::fgXercesScannerName,
                            const_cast<XMLCh*>(xercesc::XMLUni::fgDGXMLScanner));
        reader->setLexicalHandler(this);
        reader->installAdvDocHandler(this);
        reader_ = reader.get();
        const xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(data), length, u"", false);
        reader->parse(source);
        if (reader->getErrorCount() != 0 || !ended_ || tree_.documentElement == nullptr)
            throw XpathTree::ParseError();
        stack_.front().close(tree_);
    }

    // XMLDocumentHandler
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override {
        bounds_.characters(2 * length);
        if (!withinElement_) return;
        ChildLevel& level = stack_.back();
        if (cdataSection) {
            flushText();
            auto* node = new (tree_.make<CDataNode>()) CDataNode(tree_, nullptr, next_++, level.parent);
            node->setText(tree_.keep({chars, length}));
            level.append(node);
            return;
        }
        if (openText_ == nullptr) {
            openText_ = new (tree_.make<TextNode>()) TextNode(tree_, nullptr, next_++, level.parent);
            level.append(openText_);
        }
        text_.append(chars, length);
    }
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length, const bool cdata) override {
        docCharacters(chars, length, cdata);
    }
    void docComment(const XMLCh* const text) override {
        flushText();
        ChildLevel& level = stack_.back();
        auto* node = new (tree_.make<CommentNode>()) CommentNode(tree_, nullptr, next_++, level.parent);
        node->setText(tree_.keep(text));
        level.append(node);
    }
    void docPI(const XMLCh* const target, const XMLCh* const data) override {
        flushText();
        ChildLevel& level = stack_.back();
        auto* node = new (tree_.make<PiNode>()) PiNode(tree_, nullptr, next_++, level.parent);
        node->setNames(tree_.namesOf(target, nullptr, nullptr, nullptr));
        node->setText(tree_.keep(data != nullptr ? std::u16string_view(data) : std::u16string_view()));
        level.append(node);
    }
    void startElement(const xercesc::XMLElementDecl& decl, const unsigned int uriId,
                      const XMLCh* const prefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& list,
                      const XMLSize_t count, const bool isEmpty, const bool isRoot) override {
        std::size_t attributeBytes = 0;
        for (XMLSize_t i = 0; i < count; ++i)
            attributeBytes += 2 * xercesc::XMLString::stringLen(list.elementAt(i)->getValue());
        bounds_.startElement(attributeBytes);
        flushText();
        if (isRoot) withinElement_ = true;
        ChildLevel& level = stack_.back();
        auto* element = new (tree_.make<ElementNode>()) ElementNode(tree_, nullptr, next_++, level.parent);
        element->setNames(elementNames(decl, uriId, prefix));
        if (count > 0) {
            // The DOM keeps an element's attributes sorted by qualified name
            // (in UTF-16 code units), declarations included.
            sorted_.clear();
            for (XMLSize_t i = 0; i < count; ++i) sorted_.push_back(list.elementAt(i));
            std::sort(sorted_.begin(), sorted_.end(),
                      [](const xercesc::XMLAttr* a, const xercesc::XMLAttr* b) {
                          return std::u16string_view(a->getQName()) < std::u16string_view(b->getQName());
                      });
            AttrNode* attrs = tree_.make<AttrNode>(count);
            for (XMLSize_t i = 0; i < count; ++i) {
                const xercesc::XMLAttr* a = sorted_[i];
                auto* attr = new (&attrs[i]) AttrNode(tree_, nullptr, next_++, element);
                attr->setNames(attributeNames(*a));
                attr->setText(tree_.keep(a->getValue()));
            }
            element->setAttributes(attrs, static_cast<XalanSize_t>(count));
        }
        if (level.parent == &owner_ && tree_.documentElement == nullptr) tree_.documentElement = element;
        level.append(element);
        if (isEmpty) {
            bounds_.endElement();
            if (isRoot) withinElement_ = false;
            return;
        }
        stack_.push_back({element});
    }
    void endElement(const xercesc::XMLElementDecl&, const unsigned int, const bool isRoot,
                    const XMLCh* const) override {
        bounds_.endElement();
        flushText();
        stack_.back().close(tree_);
        stack_.pop_back();
        if (isRoot) withinElement_ = false;
    }
    void startEntityReference(const xercesc::XMLEntityDecl&) override { bounds_.startEntity(); }
    void endEntityReference(const xercesc::XMLEntityDecl&) override { bounds_.endEntity(); }
    void startDocument() override {}
    void endDocument() override { ended_ = true; }
    void resetDocument() override {}
    // The DOM takes only the versions it knows: the scanner lets any 1.x
    // through, which makes the DOM parse fail.
    void XMLDecl(const XMLCh* const version, const XMLCh* const, const XMLCh* const,
                 const XMLCh* const) override {
        if (version == nullptr || *version == 0) return;
        if (!xercesc::XMLString::equals(version, xercesc::XMLUni::fgVersion1_0) &&
            !xercesc::XMLString::equals(version, xercesc::XMLUni::fgVersion1_1))
            throw XpathTree::ParseError();
    }

    // LexicalHandler: a document type sends the document to the DOM parser.
    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
        throw XpathTree::HasDocumentType();
    }
    void endDTD() override {}
    void comment(const XMLCh* const, const XMLSize_t) override {}
    void startCDATA() override {}
    void endCDATA() override {}
    void startEntity(const XMLCh* const) override {}
    void endEntity(const XMLCh* const) override {}

private:
    // The text node being filled ends: its text goes to the arena.
    void flushText() {
        if (openText_ == nullptr) return;
        openText_->setText(tree_.keep(text_));
        openText_ = nullptr;
        text_.clear();
    }

    // Names by qualified name and namespace, which decide the other two.
    const Names* elementNames(const xercesc::XMLElementDecl& decl, unsigned int uriId, const XMLCh* prefix) {
        const XMLCh* qname = decl.getFullName();
        const auto found = elementNames_.find({qname, uriId});
        if (found != elementNames_.end()) return found->second;
        const Names* names = tree_.namesOf(qname, reader_->getURIText(uriId), decl.getBaseName(), prefix);
        elementNames_.emplace(
            std::pair{std::u16string_view(names->name->c_str(), names->name->length()), uriId}, names);
        return names;
    }

    const Names* attributeNames(const xercesc::XMLAttr& attribute) {
        const XMLCh* qname = attribute.getQName();
        const unsigned int uriId = attribute.getURIId();
        const auto found = attributeNames_.find({qname, uriId});
        if (found != attributeNames_.end()) return found->second;
        // As the DOM parser has it: xmlns itself is in the namespace of
        // declarations, and a name without prefix in none.
        static const XMLCh kXmlns[] = u"xmlns";
        const XMLCh* uri =
            xercesc::XMLString::equals(attribute.getName(), kXmlns) && *attribute.getPrefix() == 0
                ? xercesc::XMLUni::fgXMLNSURIName
                : reader_->getURIText(uriId);
        const Names* names = tree_.namesOf(qname, uri, attribute.getName(), attribute.getPrefix());
        attributeNames_.emplace(
            std::pair{std::u16string_view(names->name->c_str(), names->name->length()), uriId}, names);
        return names;
    }

    struct NameIdHash {
        std::size_t operator()(const std::pair<std::u16string_view, unsigned int>& key) const {
            return std::hash<std::u16string_view>()(key.first) ^ (static_cast<std::size_t>(key.second) << 1);
        }
    };
    using NameCache =
        std::unordered_map<std::pair<std::u16string_view, unsigned int>, const Names*, NameIdHash>;

    XpathTree::Impl& tree_;
    XpathTree& owner_;
    InputBounds bounds_;
    xercesc::SecurityManager security_;
    xercesc::SAX2XMLReader* reader_ = nullptr;
    std::vector<ChildLevel> stack_;
    std::vector<const xercesc::XMLAttr*> sorted_;
    IndexType next_ = 1;
    bool withinElement_ = false;
    bool ended_ = false;
    TextNode* openText_ = nullptr;
    std::u16string text_;
    NameCache elementNames_;
    NameCache attributeNames_;
};

}  // namespace

void XpathTree::Impl::build(const char* data, std::size_t length) {
    BytesBuilder(*this, owner, length).parse(data, length);
}

void XpathTree::Impl::indexNodes() const {
    XalanNode* node = firstChild;
    while (node != nullptr) {
        index.emplace(XpathTree::toDom(node), node);
        if (XalanNode* child = node->getFirstChild()) {
            node = child;
            continue;
        }
        while (node != &owner && node->getNextSibling() == nullptr) node = node->getParentNode();
        node = node != &owner ? node->getNextSibling() : nullptr;
    }
}

XpathTree::XpathTree(const xercesc::DOMDocument* document)
    : document_(document), impl_(std::make_unique<Impl>(*this)) {
    impl_->build(document);
}

XpathTree::XpathTree(const xercesc::DOMDocument* document, Unbuilt)
    : document_(document), impl_(std::make_unique<Impl>(*this)) {}

XpathTree::XpathTree(const char* data, std::size_t length)
    : document_(nullptr), impl_(std::make_unique<Impl>(*this)) {
    impl_->fromBytes = true;
    impl_->build(data, length);
}

// The nodes live in the arena and own nothing; their texts are the
// arena's neighbours in Impl, released with it.
XpathTree::~XpathTree() = default;

XalanNode* XpathTree::toXalan(const DOMNode* node) const {
    // A tree read from bytes has no DOM nodes.
    if (node == nullptr || impl_->fromBytes) return nullptr;
    if (node == document_) return const_cast<XpathTree*>(this);
    if (node->getNodeType() == DOMNode::ATTRIBUTE_NODE) {
        const DOMNode* ownerElement = static_cast<const xercesc::DOMAttr*>(node)->getOwnerElement();
        XalanNode* element = toXalan(ownerElement);
        if (element == nullptr || element->getNodeType() != ELEMENT_NODE) return nullptr;
        const auto* e = static_cast<const ElementNode*>(element);
        for (XalanSize_t i = 0; i < e->attributeCount(); ++i)
            if (e->attributes()[i].dom() == node) return &e->attributes()[i];
        return nullptr;
    }
    if (impl_->index.empty()) impl_->indexNodes();
    const auto found = impl_->index.find(node);
    return found != impl_->index.end() ? found->second : nullptr;
}

const DOMNode* XpathTree::toDom(const XalanNode* node) {
    if (node == nullptr) return nullptr;
    const DOMNode* dom = nullptr;
    if (node->getNodeType() == DOCUMENT_NODE) return static_cast<const XpathTree*>(node)->dom();
    withNode(const_cast<XalanNode*>(node), [&](auto* n) { dom = n->dom(); });
    return dom;
}

const XalanDOMString& XpathTree::getNodeName() const {
    static const XMLCh kName[] = u"#document";
    return *impl_->pooled(kName);
}

const XalanDOMString& XpathTree::getNodeValue() const {
    return impl_->empty;
}

const xalanc::XalanNodeList* XpathTree::getChildNodes() const {
    return &impl_->children;
}

XalanNode* XpathTree::getFirstChild() const {
    return impl_->firstChild;
}

XalanNode* XpathTree::getLastChild() const {
    return impl_->lastChild;
}

const XalanDOMString& XpathTree::getNamespaceURI() const {
    return impl_->empty;
}

const XalanDOMString& XpathTree::getPrefix() const {
    return impl_->empty;
}

const XalanDOMString& XpathTree::getLocalName() const {
    return impl_->empty;
}

xalanc::XalanElement* XpathTree::getDocumentElement() const {
    return impl_->documentElement;
}

xalanc::XalanElement* XpathTree::getElementById(const XalanDOMString& id) const {
    // Without a document type no attribute is of type ID.
    if (document_ == nullptr) return nullptr;
    const xercesc::DOMElement* element = document_->getElementById(id.c_str());
    XalanNode* node = toXalan(element);
    return node != nullptr && node->getNodeType() == ELEMENT_NODE ? static_cast<xalanc::XalanElement*>(node)
                                                                  : nullptr;
}

}  // namespace nuvex::orvo::xml
