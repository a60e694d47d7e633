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
#include <iterator>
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
// The regressions of fuzz/regressions/xml are among them too: each once
// made the parse run for seconds (the attribute, 1.6 s in Xerces alone; the
// elements, 25 s; the parameter entities, 15 s for 730 bytes).
struct BoundCase {
    const char* name;
    std::string document;
    const char* detail;
    bool peerToo = true;  // xmllint refuses it promptly as well
};

using testing::attributeDefaults;
using testing::elementsEntity;
using testing::laughs;
using testing::nested;
using testing::parameterComments;
using testing::parameterLaughs;
using testing::quadratic;

std::vector<BoundCase> boundCases() {
    return {
        {"entity-quadratic-text.xml", quadratic(20000, 2000, false), "entity references expand"},
        {"entity-quadratic-attribute.xml", quadratic(20000, 2000, true), "entity references expand"},
        {"deep-100000.xml", nested(100000), "nested deeper"},
        {"deep-limit-plus-one.xml", nested(kDefaultMaxElementDepth + 1), "nested deeper"},
        {"entity-attribute-timeout.xml", quadratic(13000, 4300, true), "entity references expand"},
        {"entity-elements.xml", elementsEntity(3000, 3000), "entity references expand"},
        {"entity-laughs.xml", laughs(10), "references to entities of up to 80 bytes"},
        {"parameter-entity-laughs.xml", parameterLaughs(7), "parameter entity 'l0' refused", false},
        {"parameter-entity-comments.xml", parameterComments(13000, 4300), "parameter entity 'c' refused"},
        {"attribute-default-expansion.xml", attributeDefaults(13000, 4000), "attribute list declared after"},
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
        if (!c.peerToo) continue;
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

// The detail of a document's refusal, or "parsed".
std::string verdict(const std::string& text) {
    try {
        std::make_shared<Document>(text.data(), text.size());
        return "parsed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), std::error_code(Error::ParseFailed));
        const std::string* detail = specificErrorMessage(e);
        return detail != nullptr ? *detail : "refused without a detail";
    }
}

// Documents this small get the expansion bound's floor, 64 KiB of UTF-16:
// an entity of 1000 characters (2000 bytes) may be expanded 32 times,
// wherever the references are; the 33rd is refused when it is reached,
// before its text is read. Counted, not timed.
TEST(ParserBounds, ExpansionsOfTheLargestEntityStopAtTheBound) {
    for (bool inAttribute : {false, true}) {
        SCOPED_TRACE(inAttribute ? "attribute" : "text");
        const std::string under = quadratic(1000, 32, inAttribute);
        ASSERT_LT(under.size() * 10, 64u * 1024);
        EXPECT_EQ(verdict(under), "parsed");
        auto document = std::make_shared<Document>(under.data(), under.size());
        EXPECT_EQ(
            inAttribute ? document->root()->getAttribute("a").size() : document->root()->textContent().size(),
            32000u);
        EXPECT_THAT(verdict(quadratic(1000, 33, inAttribute)),
                    ::testing::HasSubstr("more than 32 references to entities of up to 2000 bytes: entity "
                                         "references expand to more than 65536 bytes"));
    }
    // Small entities keep the security manager's own count.
    EXPECT_EQ(verdict(quadratic(3, 10000, false)), "parsed");
    EXPECT_THAT(verdict(quadratic(3, 10001, false)),
                ::testing::HasSubstr("more than 10000 entity references"));
    // Nested references are expansions of their own: laughs(2) makes 111 of
    // entities of up to 80 bytes, laughs(3) 1111, past the 819 allowed.
    EXPECT_EQ(verdict(laughs(2)), "parsed");
    EXPECT_THAT(verdict(laughs(3)),
                ::testing::HasSubstr("more than 819 references to entities of up to 80 bytes"));
}

TEST(ParserBounds, ParameterEntitiesAreRefusedWhereDeclared) {
    const std::string cases[] = {
        parameterLaughs(1),
        parameterComments(10, 1),
        "<!DOCTYPE r [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]><r>&e;</r>",
        "<!DOCTYPE r [<!ENTITY % p \"\">]><r/>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"p.dtd\">]><r/>",
    };
    for (const std::string& text : cases)
        EXPECT_THAT(verdict(text), ::testing::MatchesRegex("parameter entity '[a-z0-9]+' refused: .*"))
            << text.substr(0, 80);
}

// Attribute defaults expand references while the document type is read,
// where nothing counts them: an attribute list may not follow entities
// that could make its defaults pass the bound (here, more than 1000
// possible references); 64 characters always may.
TEST(ParserBounds, AttributeListsAfterLargeEntitiesAreRefused) {
    EXPECT_EQ(verdict(attributeDefaults(64, 400, 2000)), "parsed");
    EXPECT_THAT(verdict(attributeDefaults(65, 1, 2000)),
                ::testing::HasSubstr("an attribute list declared after entities of 130 bytes"));
    // Where the whole input could not make them pass, larger ones may.
    EXPECT_EQ(verdict(attributeDefaults(200, 3)), "parsed");
    // Declared after the list, an entity does not reach its defaults.
    const std::string after = "<!DOCTYPE r [<!ATTLIST r d CDATA 'v'><!ENTITY e \"" + std::string(5000, 'x') +
                              "\">]><r>" + std::string(2000, 'y') + "&e;</r>";
    EXPECT_EQ(verdict(after), "parsed");
    // One referring to an entity not declared yet cannot be measured.
    EXPECT_THAT(verdict("<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"x\"><!ATTLIST r d CDATA '&a;'>]><r/>"),
                ::testing::HasSubstr("an attribute list declared after"));
}

// The attributes a document type's defaults add to its elements count
// against the same bound, names and values (UTF-16 bytes), specified
// ones not: here 20 defaults of 100 bytes in all on each element, which a
// small document may repeat 655 times, not 656. Counted, not timed.
TEST(ParserBounds, DefaultsOfARepeatedElementStopAtTheBound) {
    auto repeated = [](int elements, const std::string& given) {
        std::string text = "<!DOCTYPE r [<!ATTLIST e";
        for (int i = 0; i < 20; ++i) text += " d" + std::to_string(i) + " CDATA ''";
        text += ">]><r>";
        for (int i = 0; i < elements; ++i) text += "<e" + given + "/>";
        return text + "</r>";
    };
    EXPECT_EQ(verdict(repeated(655, "")), "parsed");
    EXPECT_THAT(verdict(repeated(656, "")),
                ::testing::HasSubstr("the document type's attribute defaults add more than 65536 bytes"));
    // A default given in the tag adds nothing.
    EXPECT_EQ(verdict(repeated(800, " d10='' d11='' d12='' d13=''")), "parsed");
}

// Each element of a declaration with attributes is read through all of
// them, by the scanner and the parser, given or not: 2^20 in a small
// document, here 1024 elements of 1024 declared attributes, not 1025.
TEST(ParserBounds, DeclaredAttributesReadByEachElementStopAtTheBound) {
    auto repeated = [](int elements) {
        std::string text = "<!DOCTYPE r [<!ATTLIST e";
        for (int i = 0; i < 1024; ++i) text += " a" + std::to_string(i) + " CDATA #IMPLIED";
        text += ">]><r>";
        for (int i = 0; i < elements; ++i) text += "<e a5=''/>";
        return text + "</r>";
    };
    ASSERT_LT(repeated(1025).size() * 32, std::size_t{1} << 20);
    EXPECT_EQ(verdict(repeated(1024)), "parsed");
    EXPECT_THAT(verdict(repeated(1025)),
                ::testing::HasSubstr("elements read through more than 1048576 definitions"));
}

// The bound of a print is that of a parse, judged by the layer's own
// printer as it goes and by a walk before the library's serializer: the
// same for both, at the bound and one past it, also below a list long
// enough to be printed by several threads.
TEST(ParserBounds, TreesBuiltDeeperThanAParseAllowsAreNotPrinted) {
    struct Bound {
        std::size_t previous = maxElementDepth();
        ~Bound() { setMaxElementDepth(previous); }
    } bound;
    setMaxElementDepth(50);
    for (const std::size_t siblings : {std::size_t{0}, std::size_t{3000}}) {
        for (const std::size_t depth : {std::size_t{49}, std::size_t{50}, std::size_t{51}, std::size_t{52}}) {
            auto document = Document::create("r");
            Element at = *document->root();
            for (std::size_t i = 0; i < siblings; ++i) at.appendChild(document->createElement("s"));
            // The chain's top at depth 1 below a sibling list: 2 in all.
            std::size_t below = siblings > 0 ? 2 : 1;
            if (siblings > 0) {
                Element holder = document->createElement("h");
                at.appendChild(holder);
                at = holder;
            }
            for (; below <= depth; ++below) {
                Element child = document->createElement("a");
                at.appendChild(child);
                at = child;
            }
            SCOPED_TRACE("depth " + std::to_string(depth) + ", siblings " + std::to_string(siblings));
            for (const bool pretty : {false, true}) {
                if (depth <= 50) {
                    EXPECT_FALSE(document->toBytes(kEncodingUtf8, pretty).empty());
                } else {
                    EXPECT_THAT([&] { document->toBytes(kEncodingUtf8, pretty); },
                                ThrowsError(errorCategory(), Error::PrintFailed));
                }
            }
            nuvex::orvo::testing::TempDir folder;
            PrintOptions options;
            options.document = document->dom();
            if (depth <= 50) {
                printToFile(options, folder.path() / "out.xml");
                std::ifstream in(folder.path() / "out.xml", std::ios::binary);
                const std::string written{std::istreambuf_iterator<char>(in), {}};
                EXPECT_EQ(written, print(options));
            } else {
                EXPECT_THAT([&] { printToFile(options, folder.path() / "out.xml"); },
                            ThrowsError(errorCategory(), Error::PrintFailed));
            }
        }
    }
}

}  // namespace
}  // namespace nuvex::orvo::xml
