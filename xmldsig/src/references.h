// What the engine adds around XML-Security-C for references: the refusal of
// everything but same-document references, the XPath Filter 2.0 transform
// of this build, the list of transforms a received signature may use, and
// the digest of every reference, computed over a transform list built here
// (with the canonicaliser of this module and the transforms the library
// cannot run or load itself).
#pragma once

#include <xercesc/dom/DOM.hpp>
#include <xsec/dsig/DSIGTransform.hpp>
#include <xsec/framework/XSECURIResolver.hpp>

#include <vector>

class XSECEnv;

namespace nuvex::orvo::xmldsig {

// Every URI that is not a same-document reference fails.
class RefusingUriResolver : public XSECURIResolver {
public:
    XERCES_CPP_NAMESPACE_QUALIFIER BinInputStream* resolveURI(const XMLCh* uri) override;
    void setBaseURI(const XMLCh*) override {}
    XSECURIResolver* clone() override { return new RefusingUriResolver; }
};

// XPath Filter 2.0. Signing writes it without filter expressions, which
// leave the node set as it is; the expressions of a received transform are
// evaluated by Xalan-C here (the library of this build evaluates no XPath).
class DsigTransformXPathFilter : public DSIGTransform {
public:
    explicit DsigTransformXPathFilter(const XSECEnv* env) : DSIGTransform(env) {}
    DsigTransformXPathFilter(const XSECEnv* env, XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* element)
        : DSIGTransform(env, element) {}

    void appendTransformer(TXFMChain* input) override;
    XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* createBlankTransform(
        XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document) override;
    void load() override {}
};

// Base64 decoding. A node-set input (a referenced element or document) is
// decoded from the text of its text nodes, as XMLDSig asks; the library of
// this build cannot take a node set itself.
class DsigTransformBase64Text : public DSIGTransform {
public:
    explicit DsigTransformBase64Text(const XSECEnv* env) : DSIGTransform(env) {}
    DsigTransformBase64Text(const XSECEnv* env, XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* element)
        : DSIGTransform(env, element) {}

    void appendTransformer(TXFMChain* input) override;
    XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* createBlankTransform(
        XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document) override;
    void load() override {}
};

// The transform URIs accepted in received signatures.
bool isAcceptedTransform(const XMLCh* uri);
bool isCanonicalizationUri(const XMLCh* uri);

// The ds:Transform children of a ds:Reference element, in order.
std::vector<XERCES_CPP_NAMESPACE_QUALIFIER DOMElement*> transformElements(
    const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* reference);
// The ds:Reference element children of `parent` (ds:SignedInfo or
// ds:Manifest), in order.
std::vector<XERCES_CPP_NAMESPACE_QUALIFIER DOMElement*> referenceElements(
    const XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* parent);

// The digest of a ds:Reference element: its transforms run over what its
// URI names, canonicalised by this module, hashed by its ds:DigestMethod.
std::vector<char> referenceDigest(const XSECEnv* env,
                                  const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* reference);

// Recomputes the digest of a ds:Reference element and compares it with
// its ds:DigestValue (as bytes).
bool checkOwnDigest(const XSECEnv* env, const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* reference);

// Computes the digest of a ds:Reference element into its ds:DigestValue.
void writeDigest(const XSECEnv* env, XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* reference);

}  // namespace nuvex::orvo::xmldsig
