// Every action that takes an XML element, an XML or JSON document or a
// message record, run from a definition with each kind of value a definition
// can hand it where it wants another: a text node, an attribute or a comment
// (both select no element), an element of another document, an element taken
// out of its tree, a null value and an empty list. Each must end in its error
// (or in the documented reading of that value), never in a crash. The
// signing actions run with a real key, so that a refusal is the parent's and
// not the key's.
#include "action_rows.h"
#include "test_keys.h"

#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "softcsp/testing/test_pki.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace nuvex::orvo::workflow::test {
namespace {

namespace pki = softcsp::testing;

// m: the message, with a signed part, a place for a signature and a comment;
// o: another document; g: an element of m that is then taken out of m's tree.
std::string withKinds(const std::string& kind, const std::string& body) {
    return "<sequence><var name='m'><value><parse_xml><bytes>" +
           cdata("<r><a Id='d1'>t</a><p><gone/></p><!--c--></r>") +
           "</bytes></parse_xml></value></var>"
           "<var name='o'><value><parse_xml><bytes>" +
           cdata("<o><e/></o>") +
           "</bytes></parse_xml></value></var>"
           "<var name='g'><value><xpath_element_request xml='${m}' xpath='/r/p/gone'/></value></var>"
           "<set_xml_element_text_content><element><xpath_element_request xml='${m}' xpath='/r/p'/>"
           "</element></set_xml_element_text_content>"
           "<var name='k'><value>" +
           kind + "</value></var>" + body + "</sequence>";
}

// The kinds, as the value of k.
const std::array<std::pair<const char*, const char*>, 8> kKinds = {{
    {"text node", "<xpath_element_request xml='${m}' xpath='/r/a/text()'/>"},
    {"attribute", "<xpath_element_request xml='${m}' xpath='/r/a/@Id'/>"},
    {"comment", "<xpath_element_request xml='${m}' xpath='/r/comment()'/>"},
    {"element of another document", "<xpath_element_request xml='${o}' xpath='/o/e'/>"},
    {"removed element", "<get_var name='g'/>"},
    {"null", "<xpath_element_request xml='${m}' xpath='/none'/>"},
    {"empty list", "<xml_elements/>"},
    {"JSON document", "<parse_json str='{}'/>"},
}};

struct KindsRow {
    // The action with ${k} where the value goes.
    std::string action;
    // The outcome for each kind, in the order of kKinds.
    std::array<const char*, kKinds.size()> expected;
};

class ArgumentKindsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new pki::ScopedRoot;
        importTestKeys({"user256"});
        provider_ = new crypto::ProviderPtr(crypto::CapiProvider::create());
    }
    static void TearDownTestSuite() {
        delete provider_;
        delete root_;
    }

    void SetUp() override {
        auto& environment = runner_.runtime().environment();
        environment.setCryptoProvider(*provider_);
        auto cert = crypto::createCapiCert(pki::pkiFile("user256.cer"));
        cert->setPrivateKeyInfo("container-user256", "Tarvik Cryptographic Service Provider", 2, 1);
        environment.setCurrentPersonPrivateKey((*provider_)->getPrivateKey(cert, "1234", 4));
    }

    void expectKinds(const std::vector<KindsRow>& rows) {
        std::vector<Row> flat;
        for (const auto& row : rows)
            for (std::size_t i = 0; i < kKinds.size(); ++i)
                flat.push_back({withKinds(kKinds[i].second, row.action), row.expected[i]});
        expectRows(flat, [&](std::size_t i) {
            return rows[i / kKinds.size()].action + " with a " + kKinds[i % kKinds.size()].first;
        });
    }

    // Every row through its definition; `label` names a failing row.
    void expectRows(const std::vector<Row>& rows, const std::function<std::string(std::size_t)>& label) {
        std::vector<std::string> expressions;
        for (const auto& row : rows) expressions.push_back(row.expression);
        const auto outcomes = runner_.evaluate(expressions);
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(outcomes[i], rows[i].expected) << label(i);
    }

    static inline pki::ScopedRoot* root_ = nullptr;
    static inline crypto::ProviderPtr* provider_ = nullptr;
    RowRunner runner_;
};

// The results of the rows: "!aw:1" is the engine's refusal of a value of
// another type; workflow error 21 names the argument refused; workflow error
// 20 is the signing actions' "invalid xml format".
constexpr const char* kType = "!aw:1";

TEST_F(ArgumentKindsTest, ElementArguments) {
    // Kinds: text node, attribute, comment, element of another document,
    // removed element, null, empty list, JSON document.
    const char* const arg21 = "!workflow:21 context_element";
    expectKinds({
        {"<xml_document_from_element root='${k}'/>",
         {"!workflow:21 root", "!workflow:21 root", "!workflow:21 root", "<e/>", "<gone/>",
          "!workflow:21 root", kType, kType}},
        // A text node is a context like any other node; a removed element is
        // no longer in the tree the expression walks.
        {"<xpath_value_request xml='${m}' xpath='string(.)' context_element='${k}'/>",
         {"t", "t", "t", arg21, "!xml:3", "t", kType, kType}},
        {"<xpath_element_request xml='${m}' xpath='*' context_element='${k}'/>",
         {"<null element>", "<r>", "<r>", arg21, "!xml:3", "<r>", kType, kType}},
        {"<enum_xml_elements xml='${m}' xpath='*' context_element='${k}'/>",
         {"enum()", "enum(<r>)", "enum(<r>)", arg21, "!xml:3", "enum(<r>)", kType, kType}},
        {"<xml_has_element xml='${m}' xpath='*' context_element='${k}'/>",
         {"false", "true", "true", arg21, "!xml:3", "true", kType, kType}},
        // A name search looks below the context element, whatever its tree.
        {"<xml_find_first_element xml='${m}' name='a' context_element='${k}'/>",
         {arg21, "<a>", "<a>", "<null element>", "<null element>", "<a>", kType, kType}},
        {"<xml_has_element xml='${m}' name='a' context_element='${k}'/>",
         {arg21, "true", "true", "false", "false", "true", kType, kType}},
        {"<is_empty_xml_element element='${k}'/>",
         {"false", "true", "true", "false", "false", "true", kType, kType}},
        {"<get_xml_element_attribute element='${k}' name='Id'/>", {"", "", "", "", "", "", kType, kType}},
        {"<has_xml_element_attribute element='${k}' name='Id'/>",
         {"false", "false", "false", "false", "false", "false", kType, kType}},
        {"<get_xml_element_text_content element='${k}'/>", {"t", "", "", "", "", "", kType, kType}},
        // The editing actions without a document argument edit the tree of
        // the element they are given; m is read after them.
        {"<sequence><set_attribute context_element='${k}' name='x' value='1'/>"
         "<xpath_value_request xml='${m}' xpath='string(count(//@x))'/></sequence>",
         {arg21, arg21, arg21, "0", "0", arg21, kType, kType}},
        {"<sequence><set_xml_element_text_content element='${k}' value='n'/>"
         "<xpath_value_request xml='${m}' xpath='string(/r)'/></sequence>",
         {"n", "!workflow:21 element", "!workflow:21 element", "t", "t", "!workflow:21 element", kType,
          kType}},
        {"<sequence><append_child_xml_element xml='${m}' parent_element='${k}' name='n'/>"
         "<xpath_value_request xml='${m}' xpath='string(count(//n))'/></sequence>",
         {"!workflow:21 parent_element", "!workflow:21 parent_element", "!workflow:21 parent_element",
          "!workflow:21 parent_element", "0", "!workflow:21 parent_element", kType, kType}},
        {"<sequence><insert_xml_element_before xml='${m}' sibling_element='${k}' name='n'/>"
         "<xpath_value_request xml='${m}' xpath='name(/r/a/*)'/></sequence>",
         {"n", "!workflow:21 sibling_element", "!workflow:21 sibling_element", "!workflow:21 sibling_element",
          "!workflow:21 sibling_element", "!workflow:21 sibling_element", kType, kType}},
        {"<insert_xml_element_after xml='${m}' sibling_element='${k}' name='n'/>",
         {"!workflow:21 sibling_element", "!workflow:21 sibling_element", "!workflow:21 sibling_element",
          "!workflow:21 sibling_element", "!workflow:21 sibling_element", "!workflow:21 sibling_element",
          kType, kType}},
        // The signature's parent must be an element of the signed tree: the
        // text node was a crash, the element of another document an unknown
        // error and the removed element a signature written where nobody
        // finds it.
        {"<sequence><smev3_signature xml='${m}' id='d1' tag='' signature_element='${k}'>"
         "<key><current_person_private_key/></key></smev3_signature>"
         "<xpath_value_request xml='${m}' xpath='count(//*[local-name()=\"Signature\"])'/></sequence>",
         {"!workflow:20", "!workflow:20", "!workflow:20", "!workflow:20", "!workflow:20", "!workflow:20",
          kType, kType}},
    });
}

// Document, JSON and record arguments: a null value, an element where a
// document is wanted, a document of the other kind, an empty list.
TEST_F(ArgumentKindsTest, DocumentArguments) {
    const std::pair<const char*, const char*> kinds[] = {
        {"null", "''"},
        {"element", "'${e}'"},
        {"XML document", "'${m}'"},
        {"JSON document", "'${j}'"},
        {"empty list", "'${l}'"},
    };
    struct DocumentRow {
        std::string action;  // KIND where the value goes
        std::array<const char*, std::size(kinds)> expected;
    };
    const char* const noXml = "!workflow:21 xml";
    const char* const noJson = "!workflow:21 json";
    const char* const noRecord = "!workflow:21 [no request record]";
    const std::vector<DocumentRow> rows = {
        {"<xml_bytes xml=KIND/>",
         {noXml, kType,
          "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?><r><a "
          "Id=\"d1\">t</a><p></p><!--c--></r>",
          kType, kType}},
        {"<xpath_value_request xml=KIND xpath='string(/*)'/>", {noXml, kType, "t", kType, kType}},
        {"<xpath_element_request xml=KIND xpath='/*'/>", {noXml, kType, "<r>", kType, kType}},
        {"<enum_xml_elements xml=KIND xpath='/*'/>", {noXml, kType, "enum(<r>)", kType, kType}},
        {"<xml_find_first_element xml=KIND name='a'/>", {noXml, kType, "<a>", kType, kType}},
        {"<xml_has_element xml=KIND name='a'/>", {noXml, kType, "true", kType, kType}},
        {"<xml_has_element xml=KIND xpath='/*'/>", {noXml, kType, "true", kType, kType}},
        {"<append_child_xml_element xml=KIND parent_element='${e}' name='n'/>",
         {noXml, kType, "<n>", kType, kType}},
        // A null document stands for an element without a name.
        {"<xml_document><root><xml_element name='w'><child_elements><xml_elements><import_xml_element "
         "xml=KIND/>"
         "</xml_elements></child_elements></xml_element></root></xml_document>",
         {"!xml:2", kType, "<w><r><a Id=\"d1\">t</a><p/><!--c--></r></w>", kType, kType}},
        // No namespace on the parent: the SMEV transform refuses it.
        {"<smev3_signature xml=KIND id='d1' tag='a' ns=''><key><current_person_private_key/></key>"
         "</smev3_signature>",
         {"!workflow:20", kType, "!xmldsig:5", kType, kType}},
        {"<sequence><xml_dsign xml=KIND id='d1' "
         "sig_place_xpath='/r/p'><key><current_person_private_key/></key>"
         "</xml_dsign><xpath_value_request xml='${m}' xpath='name(/r/p/*)'/></sequence>",
         {"!workflow:20", kType, "ds:Signature", kType, kType}},
        {"<ws_security_signature xml=KIND><key><current_person_private_key/></key></ws_security_signature>",
         {"!workflow:20", kType, "!workflow:20", kType, kType}},
        {"<validate_smev3_signature xml=KIND ns=''/>", {"!xml_crypto:1", kType, "false", kType, kType}},
        {"<validate_wssecurity_signature xml=KIND/>", {"!xml_crypto:1", kType, "false", kType, kType}},
        {"<get_signatures xml=KIND/>", {"!xml_crypto:1", kType, "enum()", kType, kType}},
        {"<soap_request url='http://127.0.0.1:1/' action='a' envelope=KIND/>",
         {"!workflow:21 [no envelope]", kType,
          "<std::shared_ptr<nuvex::orvo::http::client::NetqueryResponse>>", kType, kType}},
        {"<get_json_value json=KIND path='a'/>", {noJson, kType, kType, "!workflow:18 [a]", kType}},
        {"<has_json_item json=KIND path='a'/>", {noJson, kType, kType, "false", kType}},
        {"<has_json_value json=KIND path='a'/>", {noJson, kType, kType, "false", kType}},
        {"<is_json_null json=KIND/>", {noJson, kType, kType, "false", kType}},
        {"<enum_json_array json=KIND path='a'/>", {noJson, kType, kType, "!workflow:18 [a]", kType}},
        {"<soap_request_envelope request=KIND/>", {noRecord, kType, kType, kType, kType}},
        {"<http_response_body response=KIND/>", {noRecord, kType, kType, kType, kType}},
    };
    std::vector<Row> flat;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < std::size(kinds); ++i) {
            std::string action = row.action;
            action.replace(action.find("KIND"), 4, kinds[i].second);
            flat.push_back(
                {withKinds("<noop/>",
                           "<var name='e'><value><xpath_element_request xml='${m}' xpath='/r/a'/>"
                           "</value></var><var name='j'><value><parse_json str='{}'/></value></var>"
                           "<var name='l'><value><xml_elements/></value></var>" +
                               action),
                 row.expected[i]});
        }
    }
    expectRows(flat, [&](std::size_t i) {
        return rows[i / std::size(kinds)].action + " with a " + kinds[i % std::size(kinds)].first;
    });
}

// The XPath of "xml_dsign" must select exactly one element of the document.
TEST_F(ArgumentKindsTest, SignaturePlaces) {
    const std::pair<const char*, const char*> rows[] = {
        {"/r/a/text()", "!workflow:20"},  // was a crash
        {"/r/a/@Id", "!workflow:20"},    {"/r/comment()", "!workflow:20"},
        {"/r/p/gone", "!workflow:20"},   {"/r/a/text() | /r/p", "!workflow:20"},
        {"//*", "!workflow:20"},         {"", "!workflow:20"},
        {"count(/r)", "!xml:3"},         {"/r/p", "ds:Signature"},
    };
    std::vector<std::string> expressions;
    for (const auto& [xpath, expected] : rows)
        expressions.push_back(
            withKinds("<noop/>", "<sequence><xml_dsign xml='${m}' id='d1'><sig_place_xpath>" + cdata(xpath) +
                                     "</sig_place_xpath><key><current_person_private_key/></key></xml_dsign>"
                                     "<xpath_value_request xml='${m}' xpath='name(/r/p/*)'/></sequence>"));
    const auto outcomes = runner_.evaluate(expressions);
    for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(outcomes[i], rows[i].second) << rows[i].first;
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test
