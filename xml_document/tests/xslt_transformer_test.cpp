/*
 * Compiles small stylesheets in memory, runs them with XsltTransformer and checks either the exact
 * output or the error code and message. Two phases are told apart: a bad stylesheet fails in the
 * constructor, a bad input or an exceeded bound fails in transform(). The helpers sheet(), bytes()
 * and text() build the stylesheet and convert it and the result. Some cases run xsltproc on the
 * same files as a reference, so that program must be available. The XsltHostileTest fixture adds a
 * folder tree and a local listener to show what references may reach, and the XsltBounds tests
 * cover XsltLimits.
 */
#include "xml_document/xslt_transformer.h"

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
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

namespace nuvex::orvo::xml {
namespace {

using ::nuvex::orvo::testing::ThrowsError;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The transformer takes and returns vectors of char. This and text() copy by range, so the length
// is kept and no terminating zero is added or looked for.
std::vector<char> bytes(std::string_view text) {
    return std::vector<char>(text.begin(), text.end());
}
std::string text(const std::vector<char>& b) {
    return std::string(b.begin(), b.end());
}

// Wraps the body in a version 1.0 stylesheet. The prefix o is bound to the namespace that
// installFunction() is given below, and the two strings must stay equal for o:uuid() to be found.
// Passing an empty output leaves xsl:output out, as the included stylesheets of the fixture do.
std::string sheet(const std::string& body, const std::string& output = "<xsl:output method=\"xml\"/>") {
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
           "xmlns:o=\"urn:orvo:functions\">" +
           output + body + "</xsl:stylesheet>";
}

// With the text method the result has no tags or declaration, so tests can compare it with a plain
// string. AgreesWithXsltproc also searches for the method attribute written here to choose its
// comparison, so its spelling matters there.
const std::string kTextOutput = "<xsl:output method=\"text\" encoding=\"utf-8\"/>";

// Both outputs through the same parser and printer, so that only the result
// counts, not how either engine lays it out.
std::string normalised(const std::string& xml) {
    auto document = std::make_shared<Document>(xml.data(), xml.size());
    return text(document->toBytes(kEncodingUtf8, false));
}

TEST(XsltTransformerTest, BadStylesheetsAreErrorFive) {
    // Three kinds of failure: markup that is not well-formed, a template with neither match nor
    // name, and an XPath expression that does not parse.
    for (const std::string& s :
         {std::string("<xsl:stylesheet"), sheet("<xsl:template/>"),
          sheet("<xsl:template match=\"/\"><xsl:value-of select=\"/[\"/></xsl:template>")}) {
        // Only the construction is inside the lambda, so the error has to come from compiling and
        // not from a later transform().
        EXPECT_THAT([&] { XsltTransformer t(bytes(s)); },
                    ThrowsError(errorCategory(), Error::XsltStylesheetFailed))
            << s;
    }
}

TEST(XsltTransformerTest, BadInputIsErrorFourAndTheTransformerStaysUsable) {
    // One transformer serves the three calls below on purpose: what a failed call leaves behind
    // must not affect the next one.
    XsltTransformer transformer(
        bytes(sheet("<xsl:template match=\"/\"><xsl:value-of select=\"/r\"/></xsl:template>", kTextOutput)));
    EXPECT_THAT([&] { transformer.transform(bytes("not xml")); },
                ThrowsError(errorCategory(), Error::XsltTransformFailed));
    // Empty input has no root element and so is not well-formed XML. It must be an error, not an
    // empty result.
    EXPECT_THAT([&] { transformer.transform(bytes("")); },
                ThrowsError(errorCategory(), Error::XsltTransformFailed));
    EXPECT_EQ(text(transformer.transform(bytes("<r>ok</r>"))), "ok");
}

TEST(XsltTransformerTest, TextOutputHasNoDeclaration) {
    XsltTransformer transformer(bytes(sheet(
        "<xsl:template match=\"/\"><xsl:for-each select=\"//i\"><xsl:value-of select=\".\"/>;</xsl:for-each>"
        "</xsl:template>",
        kTextOutput)));
    // The exact comparison also rules out a byte order mark and shows that the Cyrillic text comes
    // out as UTF-8.
    EXPECT_EQ(text(transformer.transform(bytes("<r><i>один</i><i>2</i></r>"))), "один;2;");
}

TEST(XsltTransformerTest, InstalledFunctionsGiveTheCallableText) {
    // The function is called once without arguments and once with two. The callable takes none, so
    // the arguments in the stylesheet must be accepted without changing the result.
    XsltTransformer transformer(
        bytes(sheet("<xsl:template match=\"/\"><xsl:value-of select=\"o:uuid()\"/>|<xsl:value-of "
                    "select=\"o:uuid(1, 'x')\"/>"
                    "</xsl:template>",
                    kTextOutput)));
    // Captured by reference, so it has to outlive the transform. Counting makes each evaluation
    // visible: the two calls give 1 and then 2, which a result cached from the first call would
    // not.
    int calls = 0;
    // Installed after the stylesheet is compiled and before it runs, so a name that is still
    // unknown at construction must not be an error there.
    transformer.installFunction([&] { return "значение-" + std::to_string(++calls); }, "urn:orvo:functions",
                                "uuid");
    EXPECT_EQ(text(transformer.transform(bytes("<r/>"))), "значение-1|значение-2");
}

TEST(XsltTransformerTest, ConcurrentTransformsAreComplete) {
    XsltTransformer transformer(
        bytes(sheet("<xsl:template match=\"/\"><xsl:for-each select=\"//i\"><xsl:value-of select=\". * "
                    "2\"/>,</xsl:for-each>"
                    "</xsl:template>",
                    kTextOutput)));
    std::string input = "<r>";
    std::string expected;
    // Each item adds its double to the expected text: i = 3 adds an element holding 3 to the input
    // and "6," to the result. With 2000 items a lost, repeated or mixed-up piece from another
    // thread shows up in the comparison.
    for (int i = 0; i < 2000; ++i) {
        input += "<i>" + std::to_string(i) + "</i>";
        expected += std::to_string(i * 2) + ",";
    }
    input += "</r>";
    // Sized before the threads start, because each thread keeps a reference to its own element and
    // a later reallocation would invalidate it. No two threads write the same string, so no lock
    // is needed.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&] { r = text(transformer.transform(bytes(input))); });
    // The results may be read only after the joins, and the threads also use input and transformer
    // by reference until then.
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

// The same stylesheets through libxslt.
TEST(XsltTransformerTest, AgreesWithXsltproc) {
    nuvex::orvo::testing::TempDir dir;
    const std::string input =
        "<orders><order id=\"2\" sum=\"30.5\"><who>Иванов</who></order><order id=\"1\" "
        "sum=\"12\"><who>Petrov</who>"
        "</order><order id=\"3\" sum=\"7\"><who>Sidorov &amp; Co</who></order></orders>";
    // The stream is a temporary, destroyed at the end of the statement. The file is therefore
    // flushed and closed before xsltproc opens it.
    std::ofstream(dir / "in.xml") << input;
    // In order: a numeric sort, giving ids 1, 2, 3; a sum, 30.5 + 12 + 7 = 49.5, with positions;
    // an identity copy that drops the order whose sum is 7, being below 10; and number formatting
    // as text, giving 2=30.50;1=12.00;3=7.00.
    const std::string sheets[] = {
        sheet("<xsl:template match=\"/\"><list><xsl:for-each select=\"//order\"><xsl:sort select=\"@id\" "
              "data-type=\"number\"/><item n=\"{@id}\"><xsl:value-of "
              "select=\"who\"/></item></xsl:for-each></list>"
              "</xsl:template>"),
        sheet("<xsl:template match=\"/\"><r><total><xsl:value-of select=\"sum(//order/@sum)\"/></total>"
              "<xsl:apply-templates select=\"//who\"/></r></xsl:template>"
              "<xsl:template match=\"who\"><w pos=\"{position()}\"><xsl:value-of "
              "select=\"translate(., 'abc', 'ABC')\"/></w></xsl:template>"),
        sheet("<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates "
              "select=\"@*|node()\"/></xsl:copy>"
              "</xsl:template><xsl:template match=\"order[@sum &lt; 10]\"/>"),
        sheet("<xsl:template match=\"/\"><xsl:for-each select=\"//order\"><xsl:value-of select=\"concat(@id, "
              "'=', format-number(@sum, '0.00'))\"/><xsl:if test=\"position() != last()\">;</xsl:if>"
              "</xsl:for-each></xsl:template>",
              kTextOutput),
    };
    int index = 0;
    for (const std::string& s : sheets) {
        const fs::path file = dir / ("s" + std::to_string(index++) + ".xsl");
        std::ofstream(file) << s;
        const std::string reference =
            orvo::testing::runPeer({"xsltproc", file.string(), (dir / "in.xml").string()}).out;
        const std::string ours = text(XsltTransformer(bytes(s)).transform(bytes(input)));
        // Text output is not XML and cannot go through normalised(), so it has to match byte for
        // byte. XML output is compared after reparsing, which ignores differences of layout
        // between the engines.
        if (s.find("method=\"text\"") != std::string::npos)
            EXPECT_EQ(ours, reference) << s;
        else
            EXPECT_EQ(normalised(ours), normalised(reference)) << s;
    }
}

// Fixture with a temporary folder in which base/ is the folder handed to the transformer.
// lib/data.xml and lib/part.xsl lie inside it, secret.xml and evil.xsl beside it. The listener
// gives network addresses to refer to and reports whether anything connected.
class XsltHostileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folders come first, since opening an output stream does not create missing ones.
        fs::create_directories(dir_ / "base" / "lib");
        std::ofstream(dir_ / "secret.xml") << "<secret>SECRET-MARKER</secret>";
        std::ofstream(dir_ / "base" / "lib" / "data.xml") << "<d>inside</d>";
        std::ofstream(dir_ / "base" / "lib" / "part.xsl")
            << sheet("<xsl:template name=\"part\">from-include</xsl:template>", "");
        // Defines a template of the same name as lib/part.xsl but with other text, so the two
        // files can be told apart by their output.
        std::ofstream(dir_ / "evil.xsl") << sheet("<xsl:template name=\"part\">evil</xsl:template>", "");
    }

    fs::path base() const { return dir_ / "base"; }

    nuvex::orvo::testing::TempDir dir_;
    testing::LoopbackListener listener_;
};

TEST_F(XsltHostileTest, InsideTheBaseFolderResolves) {
    // The stylesheet arrives as bytes without a location, so both relative references depend on
    // the base. The include is resolved while compiling, document() while transforming; the
    // expected text has one part from each.
    XsltTransformer transformer(
        bytes(sheet(
            "<xsl:include href=\"lib/part.xsl\"/><xsl:template match=\"/\"><xsl:call-template name=\"part\"/>"
            "|<xsl:value-of select=\"document('lib/data.xml')/d\"/></xsl:template>",
            kTextOutput)),
        base());
    EXPECT_EQ(text(transformer.transform(bytes("<r/>"))), "from-include|inside");
}

TEST_F(XsltHostileTest, DocumentOutsideTheBaseIsRefused) {
    const std::string secret = (dir_ / "secret.xml").string();
    // An absolute system path, an absolute path to a file known to exist, the same file as a URL,
    // a step up out of the base, and a network address. The secret is well-formed XML, so loading
    // it would put its marker into the output.
    const std::string targets[] = {"/etc/passwd", secret, "file://" + secret, "../secret.xml",
                                   listener_.url("doc.xml")};
    for (const std::string& target : targets) {
        const std::string s = sheet(
            "<xsl:template match=\"/\"><xsl:copy-of select=\"document('" + target + "')\"/></xsl:template>",
            kTextOutput);
        for (const bool withBase : {true, false}) {
            std::string out;
            try {
                // Built inside the try block, yet the expected code is that of a failed transform:
                // the argument of document() is evaluated only when the stylesheet runs.
                XsltTransformer transformer(bytes(s),
                                            withBase ? std::optional<fs::path>(base()) : std::nullopt);
                out = text(transformer.transform(bytes("<r/>")));
                // Without a base a relative reference has nothing to resolve
                // against: the engine itself gives an empty node set.
                if (withBase || target.front() != '.') ADD_FAILURE() << target << ": no error";
                // Reached without an error only for ../secret.xml without a base, if all is well.
                // The result must then be empty, so the file's text was not read into it.
                EXPECT_EQ(out, "") << target;
            } catch (const Exception& e) {
                // Converted to a string because name() returns a char pointer, and comparing
                // pointers would compare addresses.
                EXPECT_EQ(std::string(e.code().category().name()), "xml");
                EXPECT_EQ(e.code().value(), 4) << target;
                ASSERT_NE(specificErrorMessage(e), nullptr);
                // The wording matters as much as the code: /etc/passwd is not XML, so a parse
                // failure after opening it could give the same code. The message has to show that
                // the reference itself was turned down.
                EXPECT_THAT(*specificErrorMessage(e), HasSubstr("refused")) << target;
            }
            // Checked on both paths, with and without an error. A refusal that came after
            // connecting would still be a failure.
            EXPECT_FALSE(listener_.wasContacted()) << target;
        }
    }
}

TEST_F(XsltHostileTest, ImportAndIncludeOutsideTheBaseAreRefused) {
    const std::string evil = (dir_ / "evil.xsl").string();
    const std::string hrefs[] = {evil, "file://" + evil, "../evil.xsl", listener_.url("evil.xsl")};
    for (const std::string& href : hrefs) {
        for (const char* element : {"xsl:import", "xsl:include"}) {
            const std::string s = sheet("<" + std::string(element) + " href=\"" + href +
                                            "\"/><xsl:template match=\"/\"><xsl:call-template name=\"part\"/>"
                                            "</xsl:template>",
                                        kTextOutput);
            EXPECT_THAT([&] { XsltTransformer t(bytes(s), base()); },
                        ThrowsError(errorCategory(), Error::XsltStylesheetFailed))
                << element << href;
            EXPECT_THAT([&] { XsltTransformer t(bytes(s)); },
                        ThrowsError(errorCategory(), Error::XsltStylesheetFailed))
                << element << href;
            EXPECT_FALSE(listener_.wasContacted()) << href;
        }
    }
    // Without a base folder even a neighbour is refused.
    const std::string s = sheet("<xsl:include href=\"lib/part.xsl\"/>", kTextOutput);
    // With a base the same href loads, as InsideTheBaseFolderResolves shows.
    EXPECT_THAT([&] { XsltTransformer t(bytes(s)); },
                ThrowsError(errorCategory(), Error::XsltStylesheetFailed));
}

TEST_F(XsltHostileTest, HostileInputDocumentsAreErrorFour) {
    XsltTransformer transformer(
        bytes(sheet("<xsl:template match=\"/\"><xsl:value-of select=\".\"/></xsl:template>", kTextOutput)),
        base());
    // An external entity naming a local file, one naming a network address, and an external
    // document type subset. The first two use the entity in the content, where value-of would copy
    // its text into the output.
    const std::string inputs[] = {
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + (dir_ / "secret.xml").string() + "\">]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + listener_.url("x") + "\">]><r>&x;</r>",
        "<!DOCTYPE r SYSTEM \"" + listener_.url("r.dtd") + "\"><r/>",
    };
    for (const std::string& input : inputs) {
        EXPECT_THAT([&] { transformer.transform(bytes(input)); },
                    ThrowsError(errorCategory(), Error::XsltTransformFailed))
            << input;
        EXPECT_FALSE(listener_.wasContacted()) << input;
    }
}

}  // namespace
}  // namespace nuvex::orvo::xml

namespace nuvex::orvo::xml {
namespace {

// Hostile stylesheets end with error 4 and the bound they hit; the
// transformer stays usable. xsltproc refuses the recursions alike (its own
// depth limit).
TEST(XsltBounds, RunawayStylesheetsHitTheirBound) {
    // Small bounds, so that the test is quick; the defaults are of the same
    // kind.
    XsltLimits limits;
    limits.memory = 4 * 1024 * 1024;
    limits.output = 1024 * 1024;
    // Without the nesting bound, so that memory is what stops the
    // recursions here.
    limits.depth = std::numeric_limits<std::size_t>::max();
    // The input stays near 6 KB, but the third stylesheet writes the 2000 characters once for each
    // of 1000 items. That makes 2,000,000 bytes against a bound of 1,048,576, which is passed at
    // the 525th item.
    std::string many = "<r><t>" + std::string(2000, 'x') + "</t>";
    for (int i = 0; i < 1000; ++i) many += "<i/>";
    many += "</r>";
    // The detail is the part of the message that names the bound expected to stop the run. The
    // name labels failures and is also the file name of an exported stylesheet. The last field is
    // false for the flood, which is large but finite, so xsltproc has no reason to refuse it.
    struct Case {
        const char* name;
        std::string stylesheet;
        std::string input;
        const char* detail;
        bool xsltprocRefuses;
    } cases[] = {
        {"xslt-endless-call-template.xsl",
         sheet("<xsl:template match=\"/\"><xsl:call-template name=\"r\"/></xsl:template>"
               "<xsl:template name=\"r\"><xsl:param name=\"n\" select=\"0\"/><xsl:call-template name=\"r\">"
               "<xsl:with-param name=\"n\" select=\"$n + 1\"/></xsl:call-template></xsl:template>"),
         "<r/>", "bytes of memory", true},
        {"xslt-endless-apply-templates.xsl",
         sheet("<xsl:template match=\"/\"><xsl:apply-templates select=\".\" mode=\"m\"/></xsl:template>"
               "<xsl:template match=\"/\" mode=\"m\"><xsl:apply-templates select=\".\" mode=\"m\"/>"
               "</xsl:template>"),
         "<r/>", "bytes of memory", true},
        {"xslt-output-flood.xsl",
         sheet("<xsl:template match=\"/\"><xsl:for-each select=\"//i\"><xsl:value-of select=\"/r/t\"/>"
               "</xsl:for-each></xsl:template>",
               kTextOutput),
         many, "output grew past", false},
    };
    nuvex::orvo::testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XsltTransformer transformer(bytes(c.stylesheet), std::nullopt, limits);
        try {
            transformer.transform(bytes(c.input));
            ADD_FAILURE() << "transformed";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), std::error_code(Error::XsltTransformFailed));
            ASSERT_NE(specificErrorMessage(e), nullptr);
            // The bounds share one error code, so only the message tells which of them ended the
            // run.
            EXPECT_THAT(*specificErrorMessage(e), HasSubstr(c.detail));
        }
        // With this variable set, the run also writes each stylesheet to the named folder. The
        // folder must exist already, as the stream neither creates it nor reports that it could
        // not open the file.
        if (const char* folder = std::getenv("ORVO_FUZZ_SEEDS"))
            std::ofstream(std::string(folder) + "/" + c.name, std::ios::binary) << c.stylesheet;
        if (c.xsltprocRefuses) {
            std::ofstream(dir / "s.xsl") << c.stylesheet;
            std::ofstream(dir / "in.xml") << c.input;
            // Only a non-zero exit status is required, since the wording of another program's
            // message is not fixed.
            EXPECT_GT(
                orvo::testing::runPeer({"xsltproc", (dir / "s.xsl").string(), (dir / "in.xml").string()})
                    .exitCode,
                0);
        }
    }
}

// At the default limits an endless recursion is stopped by its nesting,
// long before its memory grows large enough to take seconds to unwind;
// the transformer stays usable.
TEST(XsltBounds, EndlessRecursionIsStoppedByItsNesting) {
    // Recursion through a call with a growing parameter, a bare call, apply-templates on the same
    // node, and a variable. The nesting has to be counted on each of these routes, or the route
    // left out would run on to another bound.
    const std::string stylesheets[] = {
        sheet("<xsl:template match=\"/\"><xsl:call-template name=\"r\"/></xsl:template>"
              "<xsl:template name=\"r\"><xsl:param name=\"n\" select=\"0\"/><xsl:call-template name=\"r\">"
              "<xsl:with-param name=\"n\" select=\"$n + 1\"/></xsl:call-template></xsl:template>"),
        sheet("<xsl:template match=\"/\"><xsl:call-template name=\"r\"/></xsl:template>"
              "<xsl:template name=\"r\"><xsl:call-template name=\"r\"/></xsl:template>"),
        sheet("<xsl:template match=\"/\"><xsl:apply-templates select=\".\" mode=\"m\"/></xsl:template>"
              "<xsl:template match=\"/\" mode=\"m\"><xsl:apply-templates select=\".\" mode=\"m\"/>"
              "</xsl:template>"),
        // Through a variable of each level, which holds the result of the next.
        sheet("<xsl:template match=\"/\"><xsl:call-template name=\"r\"/></xsl:template>"
              "<xsl:template name=\"r\"><xsl:variable name=\"v\"><xsl:call-template name=\"r\"/>"
              "</xsl:variable><xsl:value-of select=\"$v\"/></xsl:template>"),
    };
    for (const std::string& stylesheet : stylesheets) {
        SCOPED_TRACE(stylesheet);
        // No limits are passed, so this covers the default depth.
        XsltTransformer transformer(bytes(stylesheet));
        // The second run uses the same transformer after an aborted one and must end with the same
        // error and message.
        for (int run = 0; run < 2; ++run) {
            try {
                transformer.transform(bytes("<r/>"));
                ADD_FAILURE() << "transformed";
            } catch (const Exception& e) {
                EXPECT_EQ(e.code(), std::error_code(Error::XsltTransformFailed));
                ASSERT_NE(specificErrorMessage(e), nullptr);
                EXPECT_THAT(*specificErrorMessage(e), HasSubstr("nested deeper than"));
            }
        }
    }
}

TEST(XsltBounds, LongRunningTransformationsHitTheTimeLimit) {
    XsltLimits limits;
    // Zero makes the first check of the clock enough to stop the run, so the test need not wait.
    // The value also appears in the expected message, "0 s".
    limits.time = std::chrono::seconds(0);
    std::string input = "<r>";
    // 300 items give 300 x 300 = 90,000 evaluations of count(), each testing 300 items: 27 million
    // tests, enough work for the clock to be checked before the end.
    for (int i = 0; i < 300; ++i) input += "<i/>";
    input += "</r>";
    // Cubic in the number of items, without memory or output to speak of.
    XsltTransformer transformer(
        bytes(sheet("<xsl:template match=\"/\"><xsl:for-each select=\"//i\"><xsl:for-each select=\"//i\">"
                    "<xsl:value-of select=\"count(//i[. = current()])\"/></xsl:for-each></xsl:for-each>"
                    "</xsl:template>",
                    kTextOutput)),
        std::nullopt, limits);
    try {
        transformer.transform(bytes(input));
        ADD_FAILURE() << "transformed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), std::error_code(Error::XsltTransformFailed));
        ASSERT_NE(specificErrorMessage(e), nullptr);
        EXPECT_THAT(*specificErrorMessage(e), HasSubstr("ran longer than 0 s"));
    }
}

TEST(XsltBounds, DeepButFiniteRecursionStillRuns) {
    // Far deeper than real stylesheets nest, within the default bound.
    for (const int depth : {2000, 5000}) {
        const std::string n = std::to_string(depth);
        // For depth 2000 the calls run from n = 0 to n = 2000. The last level fails the first
        // test, passes the second and prints 2000; the levels above it print nothing as they
        // return.
        XsltTransformer transformer(bytes(
            sheet("<xsl:template match=\"/\"><xsl:call-template name=\"r\"/></xsl:template>"
                  "<xsl:template name=\"r\"><xsl:param name=\"n\" select=\"0\"/><xsl:if test=\"$n &lt; " +
                      n +
                      "\"><xsl:call-template name=\"r\"><xsl:with-param name=\"n\" select=\"$n + 1\"/>"
                      "</xsl:call-template></xsl:if><xsl:if test=\"$n = " +
                      n + "\"><xsl:value-of select=\"$n\"/></xsl:if></xsl:template>",
                  kTextOutput)));
        // Equality shows that the deepest level was reached and that the number was printed
        // exactly once.
        EXPECT_EQ(text(transformer.transform(bytes("<r/>"))), n);
    }
}

}  // namespace
}  // namespace nuvex::orvo::xml
