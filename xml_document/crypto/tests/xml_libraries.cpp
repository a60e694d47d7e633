// The XML libraries for the whole test program, started the way the service
// starts them.
#include "xml_document/global_initializer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Libraries : public ::testing::Environment {
public:
    void SetUp() override {
        libraries_ = std::make_unique<nuvex::orvo::xml::DocumentFactory::GlobalInitializer>();
    }
    void TearDown() override { libraries_.reset(); }

private:
    std::unique_ptr<nuvex::orvo::xml::DocumentFactory::GlobalInitializer> libraries_;
};

[[maybe_unused]] const auto* const kLibraries = ::testing::AddGlobalTestEnvironment(new Libraries);

}  // namespace
