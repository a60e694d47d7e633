// Documents from outside are hostile: none of these may read a file, reach
// the network or blow up memory; each fails with error 1 of "xml".
#include "hostile_documents.h"
#include "loopback_listener.h"
#include "oracle.h"

#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "utils/exception.h"
#include "xml_document/document.h"
#include "xml_document/error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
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

namespace nuvex::orvo::xml {
namespace {

using ::nuvex::orvo::testing::ThrowsError;

// Each bound of the parser: the hostile document, and the word its error's
// detail carries. The documents are written here, not kept as files: they
// are the seeds of fuzz/seeds/xml under the same names.
struct BoundCase {
    const char* name;
    std::string document;
    const char* detail;
};

using testing::nested;
using testing::quadratic;

std::vector<BoundCase> boundCases() {
    return {
        {"entity-quadratic-text.xml", quadratic(20000, 2000, false), "entity references expand"},
        {"entity-quadratic-attribute.xml", quadratic(20000, 2000, true), "entity references expand"},
        {"deep-100000.xml", nested(100000), "nested deeper"},
        {"deep-limit-plus-one.xml", nested(kDefaultMaxElementDepth + 1), "nested deeper"},
    };
}

TEST(ParserBounds, HostileDocumentsHitTheirBound) {
    nuvex::orvo::testing::TempDir dir;
    for (const BoundCase& c : boundCases()) {
        SCOPED_TRACE(c.name);
        try {
            std::make_shared<Document>(c.document.data(), c.document.size());
            ADD_FAILURE() << "parsed";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), std::error_code(Error::ParseFailed));
            const std::string* detail = specificErrorMessage(e);
            ASSERT_NE(detail, nullptr);
            EXPECT_NE(detail->find(c.detail), std::string::npos) << *detail;
        }
        if (const char* folder = std::getenv("ORVO_FUZZ_SEEDS"))
            std::ofstream(std::string(folder) + "/" + c.name, std::ios::binary) << c.document;
        // libxml2 judges the same documents alike (its own depth limit is
        // lower, its amplification check alike).
        const std::string file = (dir / c.name).string();
        std::ofstream(file, std::ios::binary) << c.document;
        EXPECT_GT(orvo::testing::runPeer({"xmllint", "--noent", "--noout", file}).exitCode, 0);
    }
}

TEST(ParserBounds, DocumentsWithinTheBoundsParseAndPrint) {
    // The deepest document allowed, and entities that expand to about the
    // bound's floor.
    const std::string deep = nested(kDefaultMaxElementDepth);
    auto document = std::make_shared<Document>(deep.data(), deep.size());
    const std::vector<char> printed = document->toBytes(kEncodingUtf8, false);
    EXPECT_NE(std::string(printed.begin(), printed.end()).find(deep), std::string::npos);
    const std::string entities = quadratic(1000, 30, false);
    EXPECT_EQ(std::make_shared<Document>(entities.data(), entities.size())->root()->textContent().size(),
              30000u);
}

TEST(ParserBounds, TreesBuiltDeeperThanAParseAllowsAreNotPrinted) {
    auto document = Document::create("r");
    Element at = *document->root();
    for (int i = 0; i < 2100; ++i) {
        Element child = document->createElement("a");
        at.appendChild(child);
        at = child;
    }
    EXPECT_THAT([&] { document->toBytes(kEncodingUtf8, false); },
                ThrowsError(errorCategory(), Error::PrintFailed));
}

}  // namespace
}  // namespace nuvex::orvo::xml
