#include "xml_document/global_initializer.h"

#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

namespace nuvex::orvo::xml {

DocumentFactory::GlobalInitializer::GlobalInitializer() {
    xercesc::XMLPlatformUtils::Initialize();
    xalanc::XalanTransformer::initialize(xalanc::XalanMemMgrs::getDefaultXercesMemMgr());
    XSECPlatformUtils::Initialise();
}

DocumentFactory::GlobalInitializer::~GlobalInitializer() {
    XSECPlatformUtils::Terminate();
    xalanc::XalanTransformer::terminate();
    xercesc::XMLPlatformUtils::Terminate();
}

}  // namespace nuvex::orvo::xml
