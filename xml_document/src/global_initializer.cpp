/*
 * Starts Xerces, Xalan and the XML security library in order of dependence, and ends them in
 * reverse.
 */
#include "xml_document/global_initializer.h"

#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include <mutex>

namespace nuvex::orvo::xml {

DocumentFactory::GlobalInitializer::GlobalInitializer() {
    // Xerces comes first: the other two are built on it, and Xalan is given its memory manager.
    xercesc::XMLPlatformUtils::Initialize();
    xalanc::XalanTransformer::initialize(xalanc::XalanMemMgrs::getDefaultXercesMemMgr());
    XSECPlatformUtils::Initialise();
}

DocumentFactory::GlobalInitializer::~GlobalInitializer() {
    XSECPlatformUtils::Terminate();
    xalanc::XalanTransformer::terminate();
    xercesc::XMLPlatformUtils::Terminate();
}

void startLibrariesOnce() {
    static std::once_flag once;
    // The object is never deleted, so the libraries stay up until the process ends. Concurrent
    // callers wait for the first; if the constructor throws, the next call tries again.
    std::call_once(once, [] { new DocumentFactory::GlobalInitializer; });
}

}  // namespace nuvex::orvo::xml
