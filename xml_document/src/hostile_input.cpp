/*
 * Stops a parse whose work or result grows out of proportion to its input. BoundedDomParser takes
 * the scanner's callbacks and, before its base class adds to the tree, gives element and text
 * sizes to InputBounds and declarations to DoctypeBounds. Both derive their byte limit from
 * entityExpansionLimit. A bound that is passed throws InputBoundExceeded, whose text
 * throwParseFailed can carry; ExpansionsLowered is instead a request to parse again with a smaller
 * count of expansions.
 */
#include "hostile_input.h"

#include "utils/exception.h"
#include "xml_document/document.h"
#include "xml_document/error.h"

#include <xercesc/dom/DOMDocumentType.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include <algorithm>
#include <limits>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xml {

// Throws rather than returning null, since Xerces takes null as leave to resolve the entity by its
// default means.
InputSource* RefusingEntityResolver::resolveEntity(XMLResourceIdentifier* resource) {
    throw EntityRefused("external resource refused: " +
                        toUtf8(resource != nullptr ? resource->getSystemId() : nullptr));
}

// The division comes first so that the product cannot overflow. 1000 bytes scale to 10000 and are
// raised to the floor of 65536; 1 MiB gives 10 MiB; from 6710887 bytes on the cap of 64 MiB holds.
std::size_t entityExpansionLimit(std::size_t inputLength) {
    const std::size_t scaled = inputLength > kEntityExpansionCap / kEntityExpansionRatio
                                   ? kEntityExpansionCap
                                   : inputLength * kEntityExpansionRatio;
    return std::min(kEntityExpansionCap, std::max(kEntityExpansionFloor, scaled));
}

InputBounds::InputBounds(std::size_t inputLength)
    : inputLength_(inputLength),
      limit_(entityExpansionLimit(inputLength)),
      maxDepth_(maxElementDepth()),
      definitionsLimit_(std::max(inputLength * kDefinitionsPerByte, kDefinitionsFloor)) {}

// The totals run over the whole document and never go down, unlike the depth. With 1000 bytes of
// input the definitions limit is its floor, 1048576: elements that each have 100 declared
// attributes pass it at the 10486th.
void InputBounds::startElement(std::size_t attributeBytes, std::size_t defaultedBytes,
                               std::size_t definitions) {
    if (++depth_ > maxDepth_)
        throw InputBoundExceeded("elements nested deeper than " + std::to_string(maxDepth_));
    attributeBytes_ += attributeBytes;
    defaultedBytes_ += defaultedBytes;
    definitions_ += definitions;
    if (definitions_ > definitionsLimit_)
        throw InputBoundExceeded(
            "elements read through more than " + std::to_string(definitionsLimit_) +
            " definitions of their declared attributes (each element all of its own): at most " +
            std::to_string(kDefinitionsPerByte) + " a byte of input");
    if (defaultedBytes_ > limit_)
        throw InputBoundExceeded("the document type's attribute defaults add more than " +
                                 std::to_string(limit_) + " bytes of attributes to its elements");
    checkExpansion();
}

// Stops at zero, since an unsigned depth would wrap to a huge value and fail the next element.
void InputBounds::endElement() {
    if (depth_ > 0) --depth_;
}

// Text outside entity references is the input's own and is not counted.
void InputBounds::characters(std::size_t bytes) {
    if (entityDepth_ == 0) return;
    entityBytes_ += bytes;
    checkExpansion();
}

void InputBounds::checkExpansion() {
    // Attribute text up to twice the input (UTF-16 bytes) may be the
    // input's own; beyond that it can only come from references.
    const std::size_t ownAttributes = 2 * inputLength_;
    // With 1000 bytes of input, 2500 bytes of attribute text and 300 bytes of entity text count as
    // 500 + 300 = 800.
    const std::size_t expanded =
        entityBytes_ + (attributeBytes_ > ownAttributes ? attributeBytes_ - ownAttributes : 0);
    if (expanded > limit_)
        throw InputBoundExceeded("entity references expand to more than " + std::to_string(limit_) +
                                 " bytes");
}

namespace {

// Past any bound; sums stop here rather than wrap.
constexpr std::size_t kUnmeasured = std::numeric_limits<std::size_t>::max() / 4;

// The cap is a quarter of the type's range, so two capped values can be added without wrapping.
std::size_t addCapped(std::size_t a, std::size_t b) {
    return std::min(kUnmeasured, a + b);
}

// These five need no declaration, so a search among the declared entities would wrongly count them
// as declared later.
bool isPredefinedEntity(std::u16string_view name) {
    return name == u"amp" || name == u"lt" || name == u"gt" || name == u"quot" || name == u"apos";
}

// Calls `visit` with the name of each general entity reference in a
// replacement text. Character references were replaced when the entity was
// declared; one that made an ampersand reads here as what it becomes.
template <class Visit>
void forEachEntityReference(std::u16string_view text, Visit&& visit) {
    // In "a&b;c&#38;" only b is visited: the character reference is skipped by its number sign. An
    // ampersand with no semicolon after it ends the search.
    for (std::size_t at = text.find(u'&'); at != std::u16string_view::npos; at = text.find(u'&', at + 1)) {
        const std::size_t end = text.find(u';', at + 1);
        if (end == std::u16string_view::npos) return;
        if (end > at + 1 && text[at + 1] != u'#') visit(text.substr(at + 1, end - at - 1));
        at = end;
    }
}

}  // namespace

DoctypeBounds::DoctypeBounds(std::size_t inputLength, XMLSize_t expansions)
    : inputLength_(inputLength), limit_(entityExpansionLimit(inputLength)), expansions_(expansions) {}

// Sizes are in UTF-16 bytes. If a holds 10 characters it measures 20; a later b of "&a;&a;"
// measures 12 for its own text plus 20 twice, 52. An entity that refers to itself is not in the
// map yet, so it counts as past any bound. For a name declared twice the first declaration stands,
// as in XML.
void DoctypeBounds::entityDeclared(std::u16string_view name, std::u16string_view value, bool isParameter,
                                   bool isExternal) {
    if (isParameter)
        throw InputBoundExceeded("parameter entity '" + toUtf8(std::u16string(name).c_str()) +
                                 "' refused: a document's own type may not declare parameter entities");
    // External entities are refused where they are referenced.
    if (isExternal || measured_.count(std::u16string(name)) != 0) return;
    largestText_ = std::max(largestText_, 2 * value.size());
    // Measured with the entities declared so far, which are all that
    // attribute defaults declared next can reach.
    std::size_t bytes = 2 * value.size();
    forEachEntityReference(value, [&](std::u16string_view reference) {
        if (isPredefinedEntity(reference)) return;
        const auto it = measured_.find(std::u16string(reference));
        // One declared later cannot be measured yet: count it as past any bound.
        bytes = addCapped(bytes, it == measured_.end() ? kUnmeasured : it->second);
    });
    largestMeasured_ = std::max(largestMeasured_, bytes);
    measured_.emplace(name, bytes);
}

// The shortest reference, such as "&a;", takes three bytes, which bounds how many the input can
// hold. For 3000 bytes of input the limit is 65536 and the references 1001, so entities may
// measure up to 65 bytes by this rule; the kSmallEntityBytes test before it lets 128 through.
void DoctypeBounds::attributeListStarts() const {
    if (largestMeasured_ <= kSmallEntityBytes) return;
    const std::size_t references = inputLength_ / 3 + 1;
    if (largestMeasured_ <= limit_ / references) return;
    throw InputBoundExceeded(
        "an attribute list declared after " +
        (largestMeasured_ >= kUnmeasured ? std::string("an entity that refers to one declared later")
                                         : "entities of " + std::to_string(largestMeasured_) + " bytes") +
        ": its defaults' entity references could expand to more than " + std::to_string(limit_) + " bytes");
}

void DoctypeBounds::internalSubsetEnds() const {
    // Each expansion reads its own entity's text (those it refers to are
    // expansions of their own): so many of the largest stay within the bound.
    if (largestText_ == 0) return;
    // For 26624 bytes of input the limit is 266240; an entity of 20000 characters is 40000 bytes,
    // so 6 expansions are allowed. At least one is kept, even if the text alone is larger than the
    // limit.
    const XMLSize_t allowed =
        std::max<std::size_t>(1, std::min<std::size_t>(kEntityExpansionLimit, limit_ / largestText_));
    // The second parse, made with the lowered count, computes the same figure and passes here, so
    // the restart does not repeat.
    if (allowed < expansions_) throw ExpansionsLowered{allowed};
}

// A count below kEntityExpansionLimit was lowered because of entity size, so the message speaks of
// bytes; otherwise the plain number of references was too high.
void DoctypeBounds::expansionLimitReached() const {
    if (expansions_ < kEntityExpansionLimit && largestText_ > 0)
        throw InputBoundExceeded("more than " + std::to_string(expansions_) +
                                 " references to entities of up to " + std::to_string(largestText_) +
                                 " bytes: entity references expand to more than " + std::to_string(limit_) +
                                 " bytes");
    throw InputBoundExceeded("more than " + std::to_string(expansions_) + " entity references");
}

BoundedDomParser::BoundedDomParser(std::size_t inputLength, XMLSize_t expansions)
    : bounds_(inputLength), doctype_(inputLength, expansions) {}

// Measures the tag before the base class builds its node, so an element past a bound never enters
// the tree.
void BoundedDomParser::startElement(const XMLElementDecl& elemDecl, const unsigned int urlId,
                                    const XMLCh* const elemPrefix, const RefVectorOf<XMLAttr>& attrList,
                                    const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) {
    std::size_t attributeBytes = 0;
    std::size_t defaultedBytes = 0;
    for (XMLSize_t i = 0; i < attrCount; ++i) {
        const XMLAttr* attribute = attrList.elementAt(i);
        const std::size_t valueBytes = 2 * XMLString::stringLen(attribute->getValue());
        attributeBytes += valueBytes;
        // An attribute not specified in the tag came from the document type. Its name is counted
        // too, because the input does not repeat it for each element.
        if (!attribute->getSpecified())
            defaultedBytes += valueBytes + 2 * XMLString::stringLen(attribute->getQName());
    }
    bounds_.startElement(attributeBytes, defaultedBytes,
                         elemDecl.hasAttDefs() ? elemDecl.getAttDefList().getAttDefCount() : 0);
    // Remembered to see whether the base class calls endElement itself for an empty element. If it
    // does, the override below has already lowered the depth; if not, it is lowered here, so each
    // element is ended once.
    const std::size_t ends = ends_;
    LinkingDomParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    if (isEmpty && ends_ == ends) bounds_.endElement();
}

void BoundedDomParser::endElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                                  const XMLCh* const elemPrefix) {
    ++ends_;
    bounds_.endElement();
    LinkingDomParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
}

void BoundedDomParser::docCharacters(const XMLCh* const chars, const XMLSize_t length,
                                     const bool cdataSection) {
    // Two bytes for each UTF-16 unit, the measure that the limits use.
    bounds_.characters(2 * length);
    LinkingDomParser::docCharacters(chars, length, cdataSection);
}

void BoundedDomParser::startEntityReference(const XMLEntityDecl& entDecl) {
    bounds_.startEntity();
    LinkingDomParser::startEntityReference(entDecl);
}

void BoundedDomParser::endEntityReference(const XMLEntityDecl& entDecl) {
    bounds_.endEntity();
    LinkingDomParser::endEntityReference(entDecl);
}

void BoundedDomParser::entityDecl(const DTDEntityDecl& entityDecl, const bool isPEDecl,
                                  const bool isIgnored) {
    // A general entity the scanner ignores, such as a repeated declaration, is left out; a
    // parameter entity is passed on even then, so that it is refused.
    if (!isIgnored || isPEDecl)
        doctype_.entityDeclared(
            entityDecl.getName(),
            std::u16string_view(entityDecl.getValue() != nullptr ? entityDecl.getValue() : u"",
                                entityDecl.getValueLen()),
            isPEDecl, entityDecl.isExternal());
    LinkingDomParser::entityDecl(entityDecl, isPEDecl, isIgnored);
}

void BoundedDomParser::startAttList(const DTDElementDecl& elemDecl) {
    // Checked as the list opens, before the scanner expands the references in its defaults.
    doctype_.attributeListStarts();
    LinkingDomParser::startAttList(elemDecl);
}

void BoundedDomParser::endIntSubset() {
    // Comes once the entities of the internal subset are known and before the document's body,
    // where the count of expansions applies.
    doctype_.internalSubsetEnds();
    LinkingDomParser::endIntSubset();
}

void BoundedDomParser::hearErrors() {
    getScanner()->setErrorReporter(this);
}

// Only the expansion limit is turned into an exception. The domain is compared as well, since the
// same number can mean another error in another domain.
void BoundedDomParser::error(const unsigned int errCode, const XMLCh* const msgDomain,
                             const XMLErrorReporter::ErrTypes, const XMLCh* const, const XMLCh* const,
                             const XMLCh* const, const XMLFileLoc, const XMLFileLoc) {
    // Every other error is left to the scanner, which counts it and stops
    // at a fatal one, as it does with no one to report to.
    if (errCode == XMLErrs::EntityExpansionLimitExceeded &&
        XMLString::equals(msgDomain, XMLUni::fgXMLErrDomain))
        doctype_.expansionLimitReached();
}

HostileInputGuard::HostileInputGuard() {
    securityManager_.setEntityExpansionLimit(kEntityExpansionLimit);
}

// The parser keeps pointers to the guard's members and does not own them.
void HostileInputGuard::apply(XercesDOMParser& parser) {
    parser.setSecurityManager(&securityManager_);
    parser.setDisableDefaultEntityResolution(true);
    parser.setXMLEntityResolver(&resolver_);
}

// Needs a finished parse's document. A DOCTYPE with only an internal subset has neither id and
// gives false.
bool HostileInputGuard::namesExternalSubset(const DOMDocument* document) {
    const DOMDocumentType* type = document->getDoctype();
    if (type == nullptr) return false;
    return XMLString::stringLen(type->getSystemId()) != 0 || XMLString::stringLen(type->getPublicId()) != 0;
}

// With an empty bound the error carries no detail text.
[[noreturn]] void throwParseFailed(const std::string& bound) {
    Exception e(Error::ParseFailed);
    if (!bound.empty()) e << SpecificErrorMessage(bound);
    ORVO_THROW(e << boost::throw_function("Document"));
}

}  // namespace nuvex::orvo::xml
