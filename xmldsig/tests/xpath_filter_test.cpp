/*
 * Checks XPath Filter 2.0 transforms in XML signature references against lxml as an independent
 * source of expected bytes. A short Python script carries out the same selection on the sample
 * data and prints exclusive canonical XML; the test hashes that output with GOST R 34.11-2012 (256
 * bit), writes the digest into a reference, and asks checkOwnDigest whether it agrees. Each
 * expected output is also tried with one extra space, which has to be rejected. Malformed filters
 * have to throw instead of giving a result.
 */
#include "gost_handler.h"
#include "references.h"
#include "test_support.h"

#include "crypto/hash.h"
#include "softcsp/oids.h"
#include "testing/peer.h"
#include "utils/base64.h"
#include "xmldsig/gost_algorithms.h"

#include <gtest/gtest.h>
#include <xsec/framework/XSECEnv.hpp>
#include <xsec/framework/XSECException.hpp>

#include <fstream>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

using orvo::testing::runShell;
using orvo::testing::shellQuote;

// The nested d:keep has no n attribute and sits inside d:drop, so filters can tell it from its two
// outer namesakes, and a union can bring it back after its parent is subtracted.
const std::string kData =
    "<d:data xmlns:d=\"urn:d\" Id=\"data\"><d:keep n=\"1\">one</d:keep><d:drop a=\"x\">two<d:keep>in</d:keep>"
    "</d:drop><d:keep n=\"3\">three</d:keep></d:data>";

// A document holding the data and one reference to it with an XPath Filter
// 2.0 transform of the given filters, followed by exclusive
// canonicalisation; the digest value is filled in by the test.
std::string withReference(const std::string& filters, const std::string& digest) {
    // The default namespace on root is in scope for d:data but not used by it. Exclusive
    // canonicalisation leaves it out, so the bytes match what lxml makes from kData parsed alone.
    // The Reference stands outside d:data, so the digest value doesn't alter the digested content.
    return "<root xmlns=\"urn:root\">" + kData +
           "<ds:Reference xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" URI=\"#data\"><ds:Transforms>"
           "<ds:Transform Algorithm=\"http://www.w3.org/2002/06/xmldsig-filter2\">" +
           filters +
           "</ds:Transform><ds:Transform "
           "Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></ds:Transforms>"
           "<ds:DigestMethod Algorithm=\"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34112012-256\"/>"
           "<ds:DigestValue>" +
           digest + "</ds:DigestValue></ds:Reference></root>";
}

// Declares prefix d on the XPath element itself so that the expression can use it. Both arguments
// are inserted unescaped, so a literal < or & must already be written as an entity.
std::string xpath(const char* filter, const char* expression) {
    return std::string(
               "<f:XPath xmlns:f=\"http://www.w3.org/2002/06/xmldsig-filter2\" xmlns:d=\"urn:d\" Filter=\"") +
           filter + "\">" + expression + "</f:XPath>";
}

class XPathFilter : public ::testing::Test {
protected:
    // The references name a GOST digest algorithm by URI, so its handler is registered before any
    // test body runs.
    void SetUp() override { XmlSecAlgorithmHandler::registerGostHandlers(); }

    // The canonical bytes lxml gives for what the filter keeps.
    std::string lxml(const std::string& script) {
        auto file = keys_.folder() / "filter.py";
        // The stream is a temporary, closed at the end of this statement, so the script is fully
        // written before Python starts.
        std::ofstream(file)
            << "import sys\nfrom lxml import etree\nD='{urn:d}'\n"
               "data = etree.fromstring(sys.argv[1].encode())\n"
               "c = lambda e: etree.tostring(e, method='c14n', exclusive=True, with_comments=False)\n"
            << script;
        // Quoting keeps the XML, with its spaces, quotes and angle brackets, as the single
        // argument sys.argv[1].
        auto out = runShell("/usr/bin/python3 " + shellQuote(file.string()) + " " + shellQuote(kData));
        EXPECT_EQ(out.exitCode, 0) << out.out;
        return out.out;
    }

    bool check(const std::string& filters, const std::string& canonical) {
        const std::string digest = toBase64(crypto::hashData(
            keys_.provider(), canonical.data(), canonical.size(), softcsp::oids::kGostR3411_2012_256));
        auto document = xmldsig::testing::parse(withReference(filters, digest));
        XSECEnv env(document.get());
        // URI="#data" has to be found through the Id attribute's name, as no DTD declares it to be
        // of type ID.
        env.setIdByAttributeName(true);
        auto* reference = static_cast<DOMElement*>(
            document->getElementsByTagNameNS(u"http://www.w3.org/2000/09/xmldsig#", u"Reference")->item(0));
        // Taken after parsing, so both sides of the later comparison come from the same serialiser
        // and differ only if the check changed the tree.
        const std::string before = xmldsig::testing::serialize(document.get());
        bool ok = checkOwnDigest(&env, reference);
        // The namespace declarations written for the filter are gone again.
        EXPECT_EQ(xmldsig::testing::serialize(document.get()), before);
        return ok;
    }

    xmldsig::testing::TestKeys keys_;
};

// In the last case the subtract removes d:drop with its text and child, then the union restores
// only the child, giving keep "one", keep "in", keep "three". Lxml prints that inner element as a
// root with its own xmlns:d; the script strips it because d:data has already declared the prefix.
// In the intersect case no common ancestor is kept, so both outer elements keep their declarations
// and are simply joined.
TEST_F(XPathFilter, FiltersAgreeWithLxml) {
    struct Case {
        const char* name;
        std::string filters;
        const char* script;
    } cases[] = {
        {"none", "", "sys.stdout.buffer.write(c(data))"},
        {"subtract", xpath("subtract", "//d:drop"),
         "data.remove(data.find(D+'drop'))\nsys.stdout.buffer.write(c(data))"},
        {"intersect", xpath("intersect", "//d:keep[@n]"),
         "sys.stdout.buffer.write(b''.join(c(e) for e in data.findall(D+'keep')))"},
        {"subtract then union", xpath("subtract", "//d:drop") + xpath("union", "//d:drop/d:keep"),
         "inner = data.find(D+'drop').find(D+'keep')\n"
         "out = c(data)\n"
         "drop = data.find(D+'drop')\n"
         "before = c(data).split(b'<d:drop')[0]\n"
         "after = c(data).split(b'</d:drop>')[1]\n"
         "sys.stdout.buffer.write(before + c(inner).replace(b' xmlns:d=\"urn:d\"', b'') + after)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string canonical = lxml(c.script);
        EXPECT_TRUE(check(c.filters, canonical)) << canonical;
        EXPECT_FALSE(check(c.filters, canonical + " "));
    }
}

// A reference to the whole document whose transforms hold the enveloped
// transform and a filter, in either order: the document less the signature
// and less what the filter subtracts.
TEST_F(XPathFilter, WithTheEnvelopedTransformInEitherOrder) {
    // The expected root is built without any Signature, which is what the enveloped transform
    // should leave.
    const std::string canonical = lxml(
        "root = etree.fromstring(b'<root xmlns=\"urn:root\">' + sys.argv[1].encode() + b'</root>')\n"
        "d = root.find(D+'data')\n"
        "d.remove(d.find(D+'drop'))\n"
        "sys.stdout.buffer.write(c(root))");
    const std::string enveloped =
        "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>";
    const std::string filter = "<ds:Transform Algorithm=\"http://www.w3.org/2002/06/xmldsig-filter2\">" +
                               xpath("subtract", "//d:drop") + "</ds:Transform>";
    // The digest sits inside the Signature that the enveloped transform removes, so inserting it
    // doesn't change the bytes being digested.
    auto signedDocument = [&](const std::string& transforms, const std::string& bytes) {
        return "<root xmlns=\"urn:root\">" + kData +
               "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
               "<ds:Reference URI=\"\"><ds:Transforms>" +
               transforms +
               "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></ds:Transforms>"
               "<ds:DigestMethod Algorithm=\"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34112012-256\"/>"
               "<ds:DigestValue>" +
               toBase64(crypto::hashData(keys_.provider(), bytes.data(), bytes.size(),
                                         softcsp::oids::kGostR3411_2012_256)) +
               "</ds:DigestValue></ds:Reference></ds:SignedInfo></ds:Signature></root>";
    };
    for (const std::string& transforms : {filter + enveloped, enveloped + filter}) {
        SCOPED_TRACE(transforms);
        for (bool right : {true, false}) {
            auto document =
                xmldsig::testing::parse(signedDocument(transforms, right ? canonical : canonical + " "));
            XSECEnv env(document.get());
            auto* reference = static_cast<DOMElement*>(
                document->getElementsByTagNameNS(u"http://www.w3.org/2000/09/xmldsig#", u"Reference")
                    ->item(0));
            EXPECT_EQ(checkOwnDigest(&env, reference), right) << canonical;
        }
    }
}

TEST_F(XPathFilter, BadFiltersFail) {
    // One filter has an unknown operation name, the other an unclosed predicate. An exception is
    // expected before any verdict, so the empty canonical text is only a filler.
    for (const std::string& filters : {xpath("merge", "//d:drop"), xpath("subtract", "//d:drop[")}) {
        SCOPED_TRACE(filters);
        EXPECT_THROW(check(filters, ""), XSECException);
    }
}

}  // namespace
}  // namespace nuvex::orvo::xmldsig
