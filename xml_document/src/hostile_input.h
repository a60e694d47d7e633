// The settings that every parse of outside XML gets: no external entity or
// DTD is read or fetched (Debian's Xerces would fetch http:// URLs through
// libcurl), entity expansion is bounded in number by the Xerces security
// manager and in bytes by BoundedDomParser, and so is the depth of elements.
#pragma once

#include "linking_dom_parser.h"

#include "xml_document/document.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>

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

// Counts, while a parse runs, the depth of elements and the bytes entity
// references expand to (character data inside references, and attribute
// text beyond the input's size, for attribute values do not say where their
// references were), and throws InputBoundExceeded at the bounds above. One
// counter serves the DOM parser and the validator's SAX parse.
class InputBounds {
public:
    explicit InputBounds(std::size_t inputLength);

    void startElement(std::size_t attributeBytes);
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
};

// A DOM parser that keeps InputBounds while it parses.
class BoundedDomParser : public LinkingDomParser {
public:
    explicit BoundedDomParser(std::size_t inputLength);

    void startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId,
                      const XMLCh* const elemPrefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList,
                      const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override;
    void endElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override;
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override;
    void startEntityReference(const xercesc::XMLEntityDecl& entDecl) override;
    void endEntityReference(const xercesc::XMLEntityDecl& entDecl) override;

private:
    InputBounds bounds_;
    std::size_t ends_ = 0;  // endElement calls, to tell whether the base class ended an empty element
};

class HostileInputGuard {
public:
    HostileInputGuard();

    // Security manager, default entity resolution off, refusing resolver.
    // The guard must outlive the parse.
    void apply(xercesc::XercesDOMParser& parser);

    xercesc::SecurityManager& securityManager() { return securityManager_; }

    // True when the document's DOCTYPE names an external subset (a system or
    // public id): such documents are refused rather than read half-declared.
    static bool namesExternalSubset(const xercesc::DOMDocument* document);

private:
    xercesc::SecurityManager securityManager_;
    RefusingEntityResolver resolver_;
};

}  // namespace nuvex::orvo::xml
