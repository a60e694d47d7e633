// The settings that every parse of outside XML gets: no external entity or
// DTD is read or fetched (Debian's Xerces would fetch http:// URLs through
// libcurl), entity expansion is bounded in number by the Xerces security
// manager and in bytes by BoundedDomParser, and so is the depth of elements;
// what a document's own type may declare is bounded by DoctypeBounds.
#pragma once

#include "linking_dom_parser.h"

#include "xml_document/document.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/XMLErrorReporter.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nuvex::orvo::xml {

// Thrown by the refusing resolver; the parse then fails as a whole.
class EntityRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Refuses every external entity, DTD and schema the parser asks for.
class RefusingEntityResolver : public xercesc::XMLEntityResolver {
public:
    xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resource) override;
};

// Entity expansions a document may make before its parse fails. Generous for
// real documents, far below what a "billion laughs" document asks for.
inline constexpr XMLSize_t kEntityExpansionLimit = 10000;

// The text that entity references may add to a document, in bytes of the
// DOM's UTF-16: ten times the input, at least 64 KiB (so a small document
// may still use its entities), never more than 64 MiB. A document without
// entities of its own never comes near it: its text is never longer than
// its input.
inline constexpr std::size_t kEntityExpansionRatio = 10;
inline constexpr std::size_t kEntityExpansionFloor = 64 * 1024;
inline constexpr std::size_t kEntityExpansionCap = 64 * 1024 * 1024;

// Thrown by BoundedDomParser when a bound is hit; the parse then fails as a
// whole with the text as its detail.
class InputBoundExceeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::size_t entityExpansionLimit(std::size_t inputLength);

// The failure of a document's parse, whichever parse read it: error 1 of
// "xml" from "Document", with the bound that stopped it (InputBoundExceeded's
// text) when one did.
[[noreturn]] void throwParseFailed(const std::string& bound);

// The attribute definitions that elements may read through in all: this
// many for each byte of input, or at least kDefinitionsFloor.
inline constexpr std::size_t kDefinitionsPerByte = 32;
inline constexpr std::size_t kDefinitionsFloor = std::size_t{1} << 20;

// Counts, while a parse runs, the depth of elements and the bytes entity
// references expand to (character data inside references, and attribute
// text beyond the input's size, for attribute values do not say where their
// references were), and throws InputBoundExceeded at the bounds above. One
// counter serves the DOM parser and the validator's SAX parse. The
// attributes a document type's defaults add to the elements (names and
// values) are bounded alike: a few declared defaults of a repeated empty
// element would otherwise make a tree a hundred thousand times the input.
class InputBounds {
public:
    explicit InputBounds(std::size_t inputLength);

    // `defaultedBytes`: the names and values of the attributes that the
    // document type's defaults add to this element; `definitions`: the
    // attributes its declaration has, which the scanner and the parser
    // read through for each element, whatever it is given.
    void startElement(std::size_t attributeBytes, std::size_t defaultedBytes = 0,
                      std::size_t definitions = 0);
    void endElement();
    void characters(std::size_t bytes);
    void startEntity() { ++entityDepth_; }
    void endEntity() {
        if (entityDepth_ > 0) --entityDepth_;
    }

private:
    void checkExpansion();

    std::size_t inputLength_;
    std::size_t limit_;
    std::size_t maxDepth_;
    std::size_t depth_ = 0;
    std::size_t entityDepth_ = 0;
    std::size_t entityBytes_ = 0;
    std::size_t attributeBytes_ = 0;
    std::size_t defaultedBytes_ = 0;
    std::size_t definitionsLimit_;
    std::size_t definitions_ = 0;
};

// Thrown by DoctypeBounds when the document's entities call for fewer
// expansions than the parse allows: the parse starts again with `expansions`
// as the security manager's limit.
struct ExpansionsLowered {
    XMLSize_t expansions;
};

// What a document's own type may declare. Xerces expands entity references
// where nothing sees the text they add until it is all there: a start tag's
// attribute values are expanded whole before the tag is reported, attribute
// defaults while the document type is read, parameter entities inside the
// document type; and its security manager counts expansions only in the
// document's body, never their size. A 26 KB document whose one attribute
// refers 2000 times to an entity of 20000 characters had the scanner copy
// 40 million characters before any bound saw one. So:
//  - a parameter entity is refused where it is declared: a document read
//    alone (no external DTD is read) has no use for one, and their
//    expansions inside the document type are counted by nothing (730 bytes
//    of nested ones ran for 15 seconds);
//  - at the end of the internal subset, the security manager's count of
//    expansions is lowered so that that many of the largest entity's text
//    (UTF-16 bytes) stay within the document's expansion bound: each
//    expansion reads its own entity's text, nested ones are counted
//    themselves. The parse then starts again (ExpansionsLowered): the count
//    is read when a parse starts.
//  - an attribute-list declaration is refused after entities large enough,
//    measured with the entities they refer to, that its defaults, at one
//    reference per three bytes of input, could pass the bound; entities of
//    up to kSmallEntityBytes never are.
class DoctypeBounds {
public:
    DoctypeBounds(std::size_t inputLength, XMLSize_t expansions);

    void entityDeclared(std::u16string_view name, std::u16string_view value, bool isParameter,
                        bool isExternal);
    void attributeListStarts() const;
    // Throws ExpansionsLowered when the expansions allowed must go down.
    void internalSubsetEnds() const;
    // The security manager's count was reached: throws InputBoundExceeded.
    [[noreturn]] void expansionLimitReached() const;

private:
    std::size_t inputLength_;
    std::size_t limit_;
    XMLSize_t expansions_;
    std::size_t largestText_ = 0;
    std::size_t largestMeasured_ = 0;
    // Each general entity, measured with the entities declared before it.
    std::unordered_map<std::u16string, std::size_t> measured_;
};

// Replacement text up to this (UTF-16 bytes) may precede an attribute list
// in any document: 64 characters, more than real documents' entities, keep
// what attribute defaults may expand to within 22 characters a byte of input.
inline constexpr std::size_t kSmallEntityBytes = 128;

// A DOM parser that keeps InputBounds and DoctypeBounds while it parses.
class BoundedDomParser : public LinkingDomParser {
public:
    BoundedDomParser(std::size_t inputLength, XMLSize_t expansions);

    void startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId,
                      const XMLCh* const elemPrefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList,
                      const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override;
    void endElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override;
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override;
    void startEntityReference(const xercesc::XMLEntityDecl& entDecl) override;
    void endEntityReference(const xercesc::XMLEntityDecl& entDecl) override;
    void entityDecl(const xercesc::DTDEntityDecl& entityDecl, const bool isPEDecl,
                    const bool isIgnored) override;
    void startAttList(const xercesc::DTDElementDecl& elemDecl) override;
    void endIntSubset() override;
    // Xerces reports errors only to a parser with an error handler: this
    // one hears them, to tell the security manager's refusal by its bound.
    // REQUIRES: the scanner is chosen (useScanner makes a new one).
    void hearErrors();
    void error(const unsigned int errCode, const XMLCh* const msgDomain,
               const xercesc::XMLErrorReporter::ErrTypes errType, const XMLCh* const errorText,
               const XMLCh* const systemId, const XMLCh* const publicId, const XMLFileLoc lineNum,
               const XMLFileLoc colNum) override;

private:
    InputBounds bounds_;
    DoctypeBounds doctype_;
    std::size_t ends_ = 0;  // endElement calls, to tell whether the base class ended an empty element
};

class HostileInputGuard {
public:
    HostileInputGuard();

    // Security manager, default entity resolution off, refusing resolver.
    // The guard must outlive the parse.
    void apply(xercesc::XercesDOMParser& parser);
    void setExpansions(XMLSize_t expansions) { securityManager_.setEntityExpansionLimit(expansions); }

    xercesc::SecurityManager& securityManager() { return securityManager_; }

    // True when the document's DOCTYPE names an external subset (a system or
    // public id): such documents are refused rather than read half-declared.
    static bool namesExternalSubset(const xercesc::DOMDocument* document);

private:
    xercesc::SecurityManager securityManager_;
    RefusingEntityResolver resolver_;
};

}  // namespace nuvex::orvo::xml
