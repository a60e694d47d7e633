// Starts the XML libraries once for the whole test program.
#include "xml_document/global_initializer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class XmlLibraries : public ::testing::Environment {
public:
    void SetUp() override {
        libraries_ = std::make_unique<nuvex::orvo::xml::DocumentFactory::GlobalInitializer>();
    }
    void TearDown() override { libraries_.reset(); }

private:
    std::unique_ptr<nuvex::orvo::xml::DocumentFactory::GlobalInitializer> libraries_;
};

// GoogleTest takes ownership of the environment, so nothing here deletes it. The call must run
// before RUN_ALL_TESTS, which initializing a namespace-scope constant achieves; the pointer itself
// is not used afterwards.
[[maybe_unused]] ::testing::Environment* const kLibraries =
    ::testing::AddGlobalTestEnvironment(new XmlLibraries);

}  // namespace
