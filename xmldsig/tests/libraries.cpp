// Xerces-C, Xalan-C and XML-Security-C for the whole test program, started before
// the first test.
#include <gtest/gtest.h>
#include <xalanc/XPath/XPathEvaluator.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

XERCES_CPP_NAMESPACE_USE

namespace {

class Libraries : public ::testing::Environment {
public:
    void SetUp() override {
        XMLPlatformUtils::Initialize();
        xalanc::XPathEvaluator::initialize();
        XSECPlatformUtils::Initialise();
    }
    void TearDown() override {
        XSECPlatformUtils::Terminate();
        xalanc::XPathEvaluator::terminate();
        XMLPlatformUtils::Terminate();
    }
};

[[maybe_unused]] const auto* const kLibraries = ::testing::AddGlobalTestEnvironment(new Libraries);

}  // namespace
