// Documents from outside are hostile: none of these may read a file, reach
// the network or blow up memory; each fails with error 1 of "xml".
#include "loopback_listener.h"

#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "xml_document/document.h"
#include "xml_document/error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace nuvex::orvo::xml {
namespace {

using ::nuvex::orvo::testing::ThrowsError;

struct HostileCase {
    const char* name;
    std::string document;
};

class HostileDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        secret_ = (dir_ / "secret.txt").string();
        std::ofstream(secret_) << "SECRET-MARKER";
        std::ofstream(dir_ / "ext.dtd") << "<!ENTITY leak SYSTEM \"file://" << secret_ << "\">";
    }

    std::string secretUrl() const { return "file://" + secret_; }

    nuvex::orvo::testing::TempDir dir_;
    std::string secret_;
    testing::LoopbackListener listener_;
};

TEST_F(HostileDocumentTest, EveryCaseFailsWithoutReadingAnything) {
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"ha\">";
    for (int i = 1; i <= 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + std::string() + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k) refs += "&l" + std::to_string(i - 1) + ";";
            return refs;
        }() + "\">";
    laughs += "]><l>&l10;</l>";

    const HostileCase cases[] = {
        {"external general entity (file)",
         "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secretUrl() + "\">]><r>&x;</r>"},
        {"external general entity (plain path)",
         "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secret_ + "\">]><r>&x;</r>"},
        {"external general entity (http)",
         "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + listener_.url("x") + "\">]><r>&x;</r>"},
        {"external parameter entity (file)",
         "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + (dir_ / "ext.dtd").string() + "\"> %p;]><r/>"},
        {"external parameter entity (http)",
         "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + listener_.url("p.dtd") + "\"> %p;]><r/>"},
        {"entity expansion bomb", laughs},
        {"external DTD subset (file)",
         "<!DOCTYPE r SYSTEM \"file://" + (dir_ / "ext.dtd").string() + "\"><r/>"},
        {"external DTD subset (http)", "<!DOCTYPE r SYSTEM \"" + listener_.url("r.dtd") + "\"><r/>"},
        {"public DTD", "<!DOCTYPE r PUBLIC \"-//X//DTD X//EN\" \"" + listener_.url("pub.dtd") + "\"><r/>"},
    };
    for (const HostileCase& c : cases) {
        EXPECT_THAT([&] { std::make_shared<Document>(c.document.data(), c.document.size()); },
                    ThrowsError(errorCategory(), Error::ParseFailed))
            << c.name;
        EXPECT_FALSE(listener_.wasContacted()) << c.name;
    }
}

TEST_F(HostileDocumentTest, InternalEntitiesWithinTheBoundStillWork) {
    const std::string text = "<!DOCTYPE r [<!ENTITY n \"name\">]><r>&n;&amp;&#1071;</r>";
    auto document = std::make_shared<Document>(text.data(), text.size());
    EXPECT_EQ(document->root()->textContent(), "name&Я");
}

}  // namespace
}  // namespace nuvex::orvo::xml
