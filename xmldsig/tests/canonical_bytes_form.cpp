/*
 * Chains two transforms over one element, exclusive canonicalisation first and the SMEV transform
 * on its bytes, and returns what comes out of the end as a string.
 */
#include "canonical_bytes_form.h"

#include "c14n_transform.h"
#include "gost_handler.h"
#include "smev_transform.h"

#include <xsec/framework/XSECEnv.hpp>
#include <xsec/transformers/TXFMChain.hpp>
#include <xsec/transformers/TXFMDocObject.hpp>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig::testing {

std::string smevFormOfCanonicalBytes(DOMDocument* document, DOMElement* element) {
    XSECEnv env(document);
    auto* object = new TXFMDocObject(document);
    object->setInput(document, element);
    TXFMChain chain(object);
    C14nParams exclusive;
    exclusive.method = C14nMethod::Exclusive;
    chain.appendTxfm(new TransformerC14n(document, exclusive));
    DsigTransformSmev transform(&env, element);
    // This puts the SMEV step at the chain's end, so getLastTxfm() must be asked for after it.
    transform.appendTransformer(&chain);
    std::string form;
    readAllBytes(*chain.getLastTxfm(), [&form](const char* p, std::size_t n) { form.append(p, n); });
    return form;
}

}  // namespace nuvex::orvo::xmldsig::testing
