/*
 * Checks the canonical form byte for byte. A string is parsed into a DOM, SmevCanonicalization
 * walks that tree, and the bytes it gives are compared with literals. A table of input and
 * expected pairs drives one parameterised test, whose case names are derived from the table's
 * descriptions. The remaining tests work outside the table: they read the output in small pieces,
 * start at an inner element, and look into the error raised for an element that has no namespace.
 */
#include "smev_canonicalization.h"

#include "test_support.h"

#include "testing/error_matchers.h"
#include "utils/exception.h"
#include "xmldsig/error.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

using orvo::testing::ThrowsError;
using xmldsig::testing::parse;

// The document is declared before the canonicalization that holds its raw pointer, so it is
// destroyed after it. A refusal while reading leaves here as an exception, which the refusal test
// relies on.
std::string canonical(const std::string& xml) {
    auto document = parse(xml);
    SmevCanonicalization canon(document.get());
    return canon.readAll();
}

// One row of the table below. The two texts are std::string because some rows join literals with
// runs of 512 characters. Rows are built during static initialisation, before the global
// environment has started Xerces, so they must stay plain strings and not hold parsed documents.
struct Golden {
    const char* name;
    std::string input;
    std::string expected;
};

// Expected bytes written out by hand from the rules of the canonical form.
const Golden kGolden[] = {
    {"root with foreign and plain attribute",
     R"(<a:root xmlns:a="urn:A" xmlns:b="urn:B" plain="2" b:attr="1"/>)",
     R"(<ns1:root xmlns:ns1="urn:A" xmlns:ns2="urn:B" ns2:attr="1" plain="2"></ns1:root>)"},
    {"siblings declare their namespace anew",
     R"(<root xmlns="urn:A"><x:c xmlns:x="urn:B"/><x:c xmlns:x="urn:B"/></root>)",
     R"(<ns1:root xmlns:ns1="urn:A"><ns2:c xmlns:ns2="urn:B"></ns2:c><ns3:c xmlns:ns3="urn:B"></ns3:c></ns1:root>)"},
    {"child reuses the parent's prefix", R"(<r xmlns="urn:A"><c><d/></c></r>)",
     R"(<ns1:r xmlns:ns1="urn:A"><ns1:c><ns1:d></ns1:d></ns1:c></ns1:r>)"},
    {"attribute in the element's namespace", R"(<a:r xmlns:a="urn:A" a:x="1"/>)",
     R"(<ns1:r xmlns:ns1="urn:A" ns1:x="1"></ns1:r>)"},
    {"unused declarations dropped, xml namespace declared",
     R"(<p:r xmlns:p="urn:A" xmlns:u="urn:unused" xmlns="urn:default" xml:lang="ru"/>)",
     R"(<ns1:r xmlns:ns1="urn:A" xmlns:ns2="http://www.w3.org/XML/1998/namespace" ns2:lang="ru"></ns1:r>)"},
    {"white space between elements dropped, kept inside text",
     "<r xmlns=\"urn:A\">\n  <c> a  b </c>\n\t<d>\n x\n</d>\n</r>",
     "<ns1:r xmlns:ns1=\"urn:A\"><ns1:c> a  b </ns1:c><ns1:d>\n x\n</ns1:d></ns1:r>"},
    {"carriage return alone is content", R"(<r xmlns="urn:A">&#13;</r>)",
     R"(<ns1:r xmlns:ns1="urn:A">&#xd;</ns1:r>)"},
    {"short text: > after < stays plain", R"(<r xmlns="urn:A">a&lt;&gt;b</r>)",
     R"(<ns1:r xmlns:ns1="urn:A">a&lt;>b</ns1:r>)"},
    {"long text: > after < escaped", R"(<r xmlns="urn:A">abcdefghijkl&lt;&gt;m</r>)",
     R"(<ns1:r xmlns:ns1="urn:A">abcdefghijkl&lt;&gt;m</ns1:r>)"},
    {"short text: > after ] escaped", R"(<r xmlns="urn:A">a]&gt;b</r>)",
     R"(<ns1:r xmlns:ns1="urn:A">a]&gt;b</ns1:r>)"},
    {"short text: > after & plain", R"(<r xmlns="urn:A">a&amp;&gt;b</r>)",
     R"(<ns1:r xmlns:ns1="urn:A">a&amp;>b</ns1:r>)"},
    {"long text: > after & and after &gt; escaped", R"(<r xmlns="urn:A">abcdefghijkl&amp;&gt;&gt;x&gt;</r>)",
     R"(<ns1:r xmlns:ns1="urn:A">abcdefghijkl&amp;&gt;&gt;x></ns1:r>)"},
    {"> at position 0 escaped, after a letter plain", R"(<r xmlns="urn:A">&gt;a&gt;b</r>)",
     R"(<ns1:r xmlns:ns1="urn:A">&gt;a>b</ns1:r>)"},
    {"> at position 512 escaped", "<r xmlns=\"urn:A\">" + std::string(512, 'x') + "&gt;y&gt;</r>",
     "<ns1:r xmlns:ns1=\"urn:A\">" + std::string(512, 'x') + "&gt;y></ns1:r>"},
    {"quotes, apostrophes, line feeds and tabs in text as they are", "<r xmlns=\"urn:A\">a\"b'c\td\ne</r>",
     "<ns1:r xmlns:ns1=\"urn:A\">a\"b'c\td\ne</ns1:r>"},
    {"attribute value escapes", R"(<r xmlns="urn:A" v="a&gt;b'c&quot;d&amp;e&lt;f&#10;g&#13;h&#9;i"/>)",
     R"(<ns1:r xmlns:ns1="urn:A" v="a>b'c&quot;d&amp;e&lt;f&#xA;g&#xD;h&#x9;i"></ns1:r>)"},
    {"comments, processing instructions and doctype dropped, CDATA kept",
     R"(<!DOCTYPE r><?pi x?><r xmlns="urn:A"><!--c--><?p q?><![CDATA[<x>&]]></r><!--after-->)",
     R"(<ns1:r xmlns:ns1="urn:A"><![CDATA[<x>&]]></ns1:r>)"},
    {"attributes ordered by namespace URI, prefixes follow",
     R"(<r xmlns="urn:A" xmlns:z="urn:b" xmlns:y="urn:c" y:a="1" z:b="2"/>)",
     R"(<ns1:r xmlns:ns1="urn:A" xmlns:ns2="urn:b" xmlns:ns3="urn:c" ns2:b="2" ns3:a="1"></ns1:r>)"},
    {"same namespace: by local name; plain attributes by local name",
     R"(<r xmlns="urn:A" xmlns:q="urn:Q" q:b="1" q:a="2" zz="3" b="4" a="5"/>)",
     R"(<ns1:r xmlns:ns1="urn:A" xmlns:ns2="urn:Q" ns2:a="2" ns2:b="1" a="5" b="4" zz="3"></ns1:r>)"},
    {"UTF-8 of Cyrillic and of a surrogate pair", "<r xmlns=\"urn:A\" v=\"Привет\">Ёж \xF0\x9F\x98\x80</r>",
     "<ns1:r xmlns:ns1=\"urn:A\" v=\"Привет\">Ёж \xF0\x9F\x98\x80</ns1:r>"},
    {"namespace declared again after its element closed, numbering goes on",
     R"(<a:r xmlns:a="urn:A" xmlns:b="urn:B"><a:x b:p="1"/><b:y/></a:r>)",
     R"(<ns1:r xmlns:ns1="urn:A"><ns1:x xmlns:ns2="urn:B" ns2:p="1"></ns1:x><ns3:y xmlns:ns3="urn:B"></ns3:y></ns1:r>)"},
    {"namespace of an ancestor serves nested elements and attributes",
     R"(<a:r xmlns:a="urn:A" xmlns:b="urn:B"><b:x><a:y b:q="2"/></b:x></a:r>)",
     R"(<ns1:r xmlns:ns1="urn:A"><ns2:x xmlns:ns2="urn:B"><ns1:y ns2:q="2"></ns1:y></ns2:x></ns1:r>)"},
};

class SmevGolden : public ::testing::TestWithParam<Golden> {};

TEST_P(SmevGolden, ByteExact) {
    EXPECT_EQ(canonical(GetParam().input), GetParam().expected);
}

// GoogleTest accepts only unique parameter names of letters, digits and underscores, so the free
// wording of a row cannot serve as it stands. A new row needs a description that still differs
// from the others after this conversion.
INSTANTIATE_TEST_SUITE_P(Rules, SmevGolden, ::testing::ValuesIn(kGolden),
                         [](const ::testing::TestParamInfo<Golden>& info) {
                             // The case's own words, each begun in capitals, with the
                             // markup characters spelt out: "ShortTextGtAfterLtStaysPlain".
                             std::string name;
                             // True when the next letter or digit opens a word. For "short text: >
                             // after ] escaped" the colon and the spaces set it again, the markup
                             // adds its own words, and the result is
                             // "ShortTextGtAfterRsqbEscaped".
                             bool wordStart = true;
                             for (const char c : std::string_view(info.param.name)) {
                                 // isalnum and toupper are undefined for negative values, which a
                                 // plain char can hold for bytes from 0x80 up.
                                 const auto u = static_cast<unsigned char>(c);
                                 if (std::isalnum(u)) {
                                     name += wordStart ? static_cast<char>(std::toupper(u)) : c;
                                     wordStart = false;
                                     continue;
                                 }
                                 // Skipped without opening a new word: "parent's prefix" becomes
                                 // "ParentsPrefix", not "ParentSPrefix".
                                 if (c == '\'') continue;
                                 // Spelling the markup out keeps apart descriptions that differ
                                 // only in such a character.
                                 if (c == '<') name += "Lt";
                                 if (c == '>') name += "Gt";
                                 if (c == '&') name += "Amp";
                                 if (c == ']') name += "Rsqb";
                                 wordStart = true;
                             }
                             return name;
                         });

TEST(SmevCanonicalization, ReadInSmallPiecesGivesTheSameBytes) {
    const std::string xml =
        R"(<a:r xmlns:a="urn:A" xmlns:b="urn:B" b:z="1"><a:x>text</a:x><b:y>more</b:y></a:r>)";
    auto document = parse(xml);
    SmevCanonicalization canon(document.get());
    std::string bytes;
    // Three bytes are fewer than a single tag such as "<ns1:x>" takes, so the canonicalization has
    // to carry a half-delivered piece of output over from one call to the next.
    unsigned char piece[3];
    // A return of 0 marks the end of the output; a short piece does not, so the loop appends
    // exactly n bytes.
    while (XMLSize_t n = canon.outputBuffer(piece, sizeof piece))
        bytes.append(reinterpret_cast<char*>(piece), n);
    EXPECT_EQ(bytes, canonical(xml));
}

TEST(SmevCanonicalization, SubtreeFromItsStartNode) {
    auto document = parse(R"(<r xmlns="urn:A"><c xmlns:q="urn:Q" q:x="1">t</c><d/></r>)");
    // The input has no white space after the root's start tag, so the first child is the element c
    // and not a text node.
    DOMNode* c = document->getDocumentElement()->getFirstChild();
    SmevCanonicalization canon(document.get(), c);
    // Prefix numbering starts at the start node: urn:A is declared on the parent r in the source,
    // yet becomes ns1 on c itself. The sibling d lies outside the subtree and leaves no trace.
    EXPECT_EQ(canon.readAll(), R"(<ns1:c xmlns:ns1="urn:A" xmlns:ns2="urn:Q" ns2:x="1">t</ns1:c>)");
}

TEST(SmevCanonicalization, ElementWithoutNamespaceIsRefused) {
    // The second input has a sound root, so the refusal must also come for a nested element that
    // switches the default namespace off.
    for (const char* xml : {"<r/>", R"(<r xmlns="urn:A"><c xmlns=""/></r>)"}) {
        SCOPED_TRACE(xml);
        EXPECT_THAT([&] { canonical(xml); }, ThrowsError(errorCategory(), Error::ElementWithoutNamespace));
    }
    try {
        canonical(R"(<r xmlns="urn:A"><inner xmlns=""/></r>)");
        FAIL();
    } catch (const Exception& e) {
        // Checked with ASSERT because the next line dereferences the pointer.
        ASSERT_NE(specificErrorMessage(e), nullptr);
        EXPECT_EQ(*specificErrorMessage(e), "element: inner");
        // The recorded function and file must be those of the code that met the element, so moving
        // or renaming that code breaks these two checks.
        EXPECT_NE(std::string(throwFunction(e)).find("processNextNode"), std::string::npos);
        EXPECT_NE(std::string(throwFile(e)).find("xmldsig/src/smev_canonicalization"), std::string::npos);
    }
}

}  // namespace
}  // namespace nuvex::orvo::xmldsig
