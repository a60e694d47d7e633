// The SOAP actions: messages built from envelopes (checked by Python's email
// parser on the peer), envelopes read from plain and MTOM replies, and a
// SOAP call served by a workflow's own listener.
#include "net_test_support.h"

#include "testing/error_matchers.h"
#include "utils/base64.h"
#include "utils/errors/workflow.h"
#include "xml_document/document.h"
#include "xml_document/error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

namespace nuvex::orvo::workflow::test::soap_actions_test {
namespace {

using ::nuvex::orvo::testing::ThrowsError;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Record = http::client::NetqueryResponsePtr;

std::string text(const std::vector<char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string text(const abstract_workflow::SharedBytes& bytes) {
    return text(bytes.bytes());
}

// Parses the text that envelopeText makes for the given count. In these tests 0 leads to a plain
// text/xml message, while 1 or more leads to a multipart one. The source string dies when this
// returns, so the callers rely on the document holding nothing that points into it.
std::shared_ptr<xml::Document> envelope(int count) {
    const std::string text = envelopeText(count);
    return std::make_shared<xml::Document>(text.data(), text.size());
}

// Expected and actual envelopes both go through this one call with the same settings, so a
// comparison of two results is not upset by differences in encoding or layout.
std::string printed(const std::shared_ptr<xml::Document>& document) {
    return text(document->toBytes(xml::kEncodingUtf8, false));
}

std::string base64Of(const std::string& data) {
    return toBase64(std::vector<char>(data.begin(), data.end()));
}

TEST(SoapMessageTest, PlainEnvelopeGivesOneContentTypeAndTheEnvelopeText) {
    const auto document = envelope(0);
    const auto record = net::soapRequest("http://127.0.0.1:1/s", "urn:act", document);
    EXPECT_EQ(record->url, "http://127.0.0.1:1/s");
    EXPECT_EQ(record->requestHeaders.count("Content-Type"), 1u);
    // The lower-case key finds the header counted above as "Content-Type", so this lookup also
    // pins that header names match without regard to case.
    EXPECT_EQ(record->requestHeaders.find("content-type")->second, "text/xml; charset=utf-8");
    // The action is sent wrapped in double quotes: urn:act becomes "urn:act" with the quotes
    // inside the header value.
    EXPECT_EQ(record->requestHeaders.find("SOAPAction")->second, "\"urn:act\"");
    EXPECT_EQ(text(record->requestBody), printed(document));
    // An empty action leaves the header out altogether instead of sending an empty pair of quotes.
    EXPECT_EQ(net::soapRequest("http://127.0.0.1:1/s", "", document)->requestHeaders.count("SOAPAction"), 0u);
}

TEST(SoapMessageTest, ResponseKeepsEarlierHeadersOnlyInThePlainCase) {
    const auto record = std::make_shared<http::client::NetqueryResponse>();
    // Seeds two headers, one of them a Content-Type, so that the calls below show what each kind
    // of envelope does with headers already there.
    net::httpResponse(record, 200, {std::string("X-Old:1"), std::string("Content-Type:old")}, {});
    net::soapResponse(record, 500, envelope(0));
    EXPECT_EQ(record->response->code, 500);
    // The two seeded headers stay and the envelope's own Content-Type is added beside them: 2 + 1
    // = 3 in all, two of them under Content-Type.
    EXPECT_EQ(record->response->headers.size(), 3u);
    EXPECT_EQ(record->response->headers.count("Content-Type"), 2u);

    // The same record is used again on purpose: it comes in with three headers, and an envelope
    // with an attachment replaces them all with the single multipart Content-Type.
    net::soapResponse(record, 200, envelope(1));
    EXPECT_EQ(record->response->headers.size(), 1u);
    EXPECT_THAT(record->response->headers.find("Content-Type")->second, StartsWith("multipart/related;"));

    // A null envelope, a null record and an action that cannot be a header value all end in the
    // same code, 21.
    const auto fresh = std::make_shared<http::client::NetqueryResponse>();
    EXPECT_THAT([&] { net::soapResponse(fresh, 200, nullptr); }, ThrowsError(errorCategory(), 21));
    EXPECT_THAT([&] { net::soapResponse(nullptr, 200, envelope(0)); }, ThrowsError(errorCategory(), 21));
    EXPECT_THAT([&] { net::soapRequest("http://h/", "", nullptr); }, ThrowsError(errorCategory(), 21));
    // A line break ends a header line in HTTP, so an action holding one is refused before a
    // request is made from it.
    EXPECT_THAT([&] { net::soapRequest("http://h/", "a\r\nX-Injected: 1", envelope(0)); },
                ThrowsError(errorCategory(), 21));
}

// The peer is a member of the derived fixture, so it is built after the NetTest base and destroyed
// before it. It is already there when a test body asks for its URL to put into a schema.
class SoapActionsTest : public NetTest {
protected:
    NetPeer peer_;
};

TEST_F(SoapActionsTest, AttachmentsTravelAsMtomPartsAndTheEnvelopeKeepsThem) {
    // Both requests are built from the one document in e, which shows whether building a message
    // changes its envelope. The collection fixes the order read below: index 0 is first, 1 is
    // again, 2 is the envelope itself.
    define("mtom",
           "<var name='e'><value><test_envelope count='i{2}'/></value></var>"
           "<var name='first'><value><soap_request url='" +
               peer_.url("/soap") +
               "' action='urn:send'><envelope><get_var name='e'/></envelope></soap_request></value></var>"
               "<var name='again'><value><soap_request url='" +
               peer_.url("/soap") +
               "' action='urn:send'><envelope><get_var name='e'/></envelope></soap_request></value></var>"
               "<http_post request='${first}'/><http_post request='${again}'/>"
               "<collection><get_var name='first'/><get_var name='again'/><get_var name='e'/></collection>");
    start();
    const auto outcome = run("mtom");
    ASSERT_EQ(outcome.failure(), "ok");
    const auto values = std::any_cast<std::vector<std::any>>(outcome.value);
    // Only the first two values are request records; the third is the document and is checked
    // after the loop.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto record = std::any_cast<Record>(values.at(i));
        ASSERT_TRUE(record->response);
        rapidjson::Document report;
        report.Parse(text(record->response->body).c_str());
        // Stops here with the raw body as the message if the peer did not answer with a JSON
        // object, since the member lookups below need one.
        ASSERT_TRUE(report.IsObject()) << text(record->response->body);
        EXPECT_TRUE(report["multipart"].GetBool());
        EXPECT_EQ(report["defects"].GetInt(), 0);
        EXPECT_STREQ(report["content_type"].GetString(), "multipart/related");
        EXPECT_STREQ(report["type"].GetString(), "application/xop+xml");
        EXPECT_STREQ(report["soap_action"].GetString(), "\"urn:send\"");
        const std::string boundary = report["boundary"].GetString();
        ASSERT_THAT(boundary, StartsWith("uuid:"));
        // The root part's id reuses the boundary's tail: substr(5) drops "uuid:", so a boundary
        // uuid:abc calls for the start value <rootpart*abc>.
        EXPECT_EQ(std::string(report["start"].GetString()), "<rootpart*" + boundary.substr(5) + ">");
        const auto& parts = report["parts"];
        // One root part with the envelope, then one part for each of the two attachments.
        ASSERT_EQ(parts.Size(), 3u);
        EXPECT_STREQ(parts[0]["content_type"].GetString(), "application/xop+xml");
        EXPECT_EQ(std::string(parts[0]["content_id"].GetString()), report["start"].GetString());
        const std::string root = text(fromBase64(parts[0]["data"].GetString()));
        EXPECT_THAT(root, HasSubstr("cid:file-0"));
        // The root must refer to the attachment by its cid and no longer carry the content inline
        // as base64.
        EXPECT_THAT(root, Not(HasSubstr(base64Of("attachment 0"))));
        // Part 0 is the root, so attachment numbers lag by one: part 1 is file-0 with the text
        // "attachment 0", part 2 is file-1.
        for (unsigned part = 1; part < 3; ++part) {
            EXPECT_STREQ(parts[part]["content_type"].GetString(), "application/octet-stream");
            EXPECT_EQ(std::string(parts[part]["content_id"].GetString()),
                      "<file-" + std::to_string(part - 1) + ">");
            EXPECT_EQ(text(fromBase64(parts[part]["data"].GetString())),
                      "attachment " + std::to_string(part - 1));
        }
    }
    EXPECT_NE(text(std::any_cast<Record>(values.at(0))->requestBody),
              text(std::any_cast<Record>(values.at(1))->requestBody))
        << "each message has its own boundary";
    // After two messages have been built from it, the document still holds its attachment inline,
    // so packing worked without altering the caller's envelope.
    const auto document = std::any_cast<std::shared_ptr<xml::Document>>(values.at(2));
    EXPECT_THAT(printed(document), HasSubstr(base64Of("attachment 1")));
}

TEST_F(SoapActionsTest, ResponseEnvelopesComeFromPlainAndMtomReplies) {
    // Builds a schema that fetches the path and then reads the envelope from the same record. The
    // catch swallows a failure of http_get, so the failure a run reports comes from
    // soap_response_envelope.
    const auto read = [&](const std::string& path) {
        return "<var name='r'><value><netquery url='" + peer_.url(path) +
               "'/></value></var><try_catch><try><http_get "
               "request='${r}'/></try><catch><noop/></catch></try_catch>"
               "<soap_response_envelope response='${r}'/>";
    };
    define("mtom", read("/mtom?size=300"));
    define("missing", read("/status?code=404"));
    define("notxml", read("/status?code=200"));
    start();
    const auto mtom = run("mtom");
    ASSERT_EQ(mtom.failure(), "ok");
    std::string bytes;
    // The expected payload runs through 0 to 255 and then 0 to 43, so its 300 bytes include every
    // byte value, zero among them.
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i % 256));
    const std::string reply = printed(std::any_cast<std::shared_ptr<xml::Document>>(mtom.value));
    // The angle brackets tie the match to an element's whole text, so extra or missing bytes at
    // either end would fail it.
    EXPECT_THAT(reply, HasSubstr(">" + base64Of(bytes) + "<"));
    EXPECT_THAT(reply, Not(HasSubstr("xop:Include")));
    // The two codes keep the cases apart: the 404 reply gives 21, while the 200 reply whose body
    // yields no envelope gives 24.
    EXPECT_EQ(run("missing").failure(), "!workflow:21");
    EXPECT_EQ(run("notxml").failure(), "!workflow:24");
}

TEST_F(SoapActionsTest, AWorkflowServesASoapCallWithAttachments) {
    // The service waits for one request and answers with the envelope it received, so whatever the
    // client gets back has been unpacked and packed again on this side.
    define("service",
           "<var name='q'><value><http_server port='i{8090}' url='/soap' method='POST'/></value></var>"
           "<var name='r'><value><http_get_request server='${q}'/></value></var>"
           "<soap_response request='${r}' code='i{200}'><envelope><soap_request_envelope "
           "request='${r}'/></envelope></soap_response><http_send_response request='${r}'/>");
    define("client",
           "<var name='r'><value><soap_request action='urn:call'><url><event_data/></url><envelope>"
           "<test_envelope count='i{1}'/></envelope></soap_request></value></var>"
           "<http_post request='${r}'/><soap_response_envelope response='${r}'/>");
    start();
    auto service = create("service");
    // Started without waiting, because the service cannot finish until the client below has called
    // it.
    auto served = service->processEventAsync({{}, "run", {}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The real port stays 0 until the listener is up, and the client must not call before that.
    // After ten seconds the loop just ends, and the checks on the outcomes below report the
    // failure.
    while (server_->realPort(8090) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto client = create("client");
    // The address is known only now, so it reaches the client's url argument as event data. The
    // explicit std::string fixes the type stored in the event's value.
    auto called = client->processEventAsync({{}, "run", std::string(server_->url(8090, "/soap"))});
    const auto answer = await(called);
    ASSERT_EQ(answer.failure(), "ok");
    EXPECT_EQ(await(served).failure(), "ok");
    const std::string reply = printed(std::any_cast<std::shared_ptr<xml::Document>>(answer.value));
    // The attachment has travelled to the service and back, so its content and its id must both
    // have survived two messages.
    EXPECT_THAT(reply, HasSubstr(base64Of("attachment 0")));
    EXPECT_THAT(reply, HasSubstr("<m:Id>file-0</m:Id>"));
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test::soap_actions_test
