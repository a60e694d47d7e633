// The settings that every parse of outside XML gets: no external entity or
// DTD is read or fetched (Debian's Xerces would fetch http:// URLs through
// libcurl), and entity expansion is bounded by the Xerces security manager.
#pragma once

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>

#include <stdexcept>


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
