// The platform stand-in driven through its C++ fixture, with a raw HTTP
// client in the part of the code under test.
#include "testing/platform_standin.h"

#include "orvo/services/crypto/interface/idl/crypto.pb.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "orvo/services/journal/interface/idl/journal.pb.h"
#include "orvo/services/monit/interface/idl/monit.pb.h"
#include "orvo/services/workflow/interface/idl/workflow.pb.h"

#include <boost/beast/core/error.hpp>
#include <boost/system/system_error.hpp>
#include <gmock/gmock.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <memory>

namespace nuvex::orvo::testing {
namespace {

using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace journal = service::journal::proto;
namespace data = service::data::proto;

// The prototype gives only the type; the new message starts empty. If the JSON does not fit, the
// failure is recorded and the message is still returned, so the caller never gets a null pointer.
std::unique_ptr<Message> fromJson(const Message& prototype, const std::string& json) {
    std::unique_ptr<Message> m(prototype.New());
    const auto status = google::protobuf::util::JsonStringToMessage(json, m.get());
    EXPECT_TRUE(status.ok()) << status.ToString() << " in " << json;
    return m;
}

class PlatformStandinTest : public ::testing::Test {
protected:
    // One stand-in for the suite; every test starts from a clean one.
    static void SetUpTestSuite() { standin_ = std::make_unique<PlatformStandin>(); }
    static void TearDownTestSuite() { standin_.reset(); }
    void SetUp() override { standin_->reset(); }

    // Takes the body as ready bytes and not as a message, so a test can send any bytes it likes.
    // The method goes into the query, as in "<path>?method=getCertificate".
    static HttpReply call(std::string_view path, std::string_view method, const std::string& body,
                          std::chrono::milliseconds timeout = 30s) {
        return httpRequest(standin_->port(), "POST", std::string(path) + "?method=" + std::string(method),
                           body, {{"Content-Type", "application/octet-stream"}}, timeout);
    }

    static inline std::unique_ptr<PlatformStandin> standin_;
};

TEST_F(PlatformStandinTest, ReplyMessageReachesTheClientAsTheResponseType) {
    // References to the Message base class let one table hold different request and response
    // types. They point to default instances, which live as long as the program.
    struct Row {
        std::string_view path;
        const char* method;
        const Message& request;
        const Message& response;
        const char* replyJson;
    };
    // The replies are written in protobuf's JSON form: field names as in the .proto, integers that
    // may be quoted, such as "42", and enum values by name, such as "ERROR".
    const Row rows[] = {
        {kDataServicePath, "getCertificate", data::Void::default_instance(),
         data::GetCertificateResponse::default_instance(),
         R"({"certificate_base64": "QUJD", "pki_certificate_id": "42"})"},
        {kWorkflowServicePath, "getEnabledWorkflowTypes", service::workflow::proto::Void::default_instance(),
         service::workflow::proto::GetEnabledWorkflowTypesResponse::default_instance(),
         R"({"workflow_types": ["smev3_request", "fns_report"]})"},
        {kJournalServicePath, "readJournal", journal::ReadJournalRequest::default_instance(),
         journal::ReadJournalResponse::default_instance(),
         R"({"records": [{"id": "r1", "severity": "ERROR", "code": 3, "person_info": {"last_name": "Иванов"}}],
             "total_amount": "0"})"},
        {kCryptoServicePath, "getSettingExpirationCertificate",
         service::crypto::proto::Void::default_instance(),
         service::crypto::proto::GetSettingExpirationCertificateResponse::default_instance(),
         R"({"notification_setting": {"person_certificate_days": 30}})"},
        {kMonitServicePath, "getServerInfo", service::monit::proto::Void::default_instance(),
         service::monit::proto::GetServerInfoResponse::default_instance(),
         R"({"server_version": "2.0.0", "certificate_issue_enabled": false})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + row.method);
        standin_->setReply(row.path, row.method, StandinReply::message(row.replyJson));
        const HttpReply reply = call(row.path, row.method, row.request.SerializeAsString());
        ASSERT_EQ(reply.status, 200u);
        // New() makes an empty message of the row's own response type, which parsing can then
        // fill; the default instance itself is const.
        std::unique_ptr<Message> got(row.response.New());
        ASSERT_TRUE(got->ParseFromString(reply.body));
        const auto expected = fromJson(row.response, row.replyJson);
        // For fields that track presence, Equals() tells a field sent as zero from one left out,
        // so values such as false or "0" must not get lost on the way.
        EXPECT_TRUE(MessageDifferencer::Equals(*got, *expected)) << got->DebugString();

        const auto log = standin_->requests();
        ASSERT_FALSE(log.empty());
        // The log grows with each row, so the call just made is its last entry.
        EXPECT_EQ(log.back().path, row.path);
        // The log names the type of the request, not that of the reply set above.
        EXPECT_EQ(log.back().messageType, row.request.GetDescriptor()->full_name());
    }
}

TEST_F(PlatformStandinTest, LogsTheRequestWithEveryField) {
    journal::WriteToJournalRequest record;
    record.set_person_id("b3f1c2de-0000-4000-8000-000000000001");
    record.mutable_person_info()->set_last_name("Петров");
    record.mutable_person_info()->set_first_name("Пётр");
    record.mutable_person_info()->set_person_group_id("g1");
    record.mutable_person_info()->set_person_group_name("Отдел");
    record.set_timestamp(1700000000123);
    // Zero values with presence: they must travel and show in the log.
    record.set_severity(journal::INFO);
    record.set_category(journal::AUTHORIZATION);
    record.set_source(journal::SOAPGATE);
    record.set_code(7);
    record.set_ip("10.0.0.5");
    record.set_description("");

    // No reply set: the method answers with its empty response message.
    const HttpReply reply = call(kJournalServicePath, "writeToJournal", record.SerializeAsString());
    ASSERT_EQ(reply.status, 200u);
    EXPECT_TRUE(journal::Void().ParseFromString(reply.body));
    // A message with no fields set serializes to zero bytes, so an empty body is a valid reply and
    // not a missing one.
    EXPECT_EQ(reply.body, "");

    const auto log = standin_->requests();
    // Holds because SetUp cleared the log and this test makes a single call.
    ASSERT_EQ(log.size(), 1u);
    const ReceivedRequest& r = log[0];
    EXPECT_EQ(r.httpMethod, "POST");
    EXPECT_EQ(r.path, kJournalServicePath);
    EXPECT_EQ(r.query, "method=writeToJournal");
    EXPECT_EQ(r.method, "writeToJournal");
    // The client sent this header as "Content-Type", and the lower-case name still finds it.
    EXPECT_EQ(r.header("content-type"), "application/octet-stream");
    EXPECT_EQ(r.body, record.SerializeAsString());
    EXPECT_EQ(r.messageType, "nuvex.orvo.service.journal.proto.WriteToJournalRequest");
    EXPECT_EQ(r.messageError, std::nullopt);
    ASSERT_TRUE(r.messageJson.has_value());
    // The logged JSON is read back and compared as a message, so spacing and field order in the
    // text do not matter.
    const auto seen = fromJson(record, *r.messageJson);
    EXPECT_TRUE(MessageDifferencer::Equals(*seen, record)) << *r.messageJson;
    // Reading the JSON back accepts an enum as a name or as a number, so only this check shows
    // that the log writes the name.
    EXPECT_THAT(*r.messageJson, HasSubstr(R"("severity":"INFO")"));
}

TEST_F(PlatformStandinTest, RepliesAsSet) {
    // Each row gives the reply to set and what the client must see: exact values for the headers
    // in "present", and no header at all for those in "absent".
    struct Row {
        const char* name;
        StandinReply reply;
        unsigned status;
        HttpHeaders present;              // headers with these exact values
        std::vector<const char*> absent;  // headers not sent
        std::string body;
    };
    // An error reply has status 500 unless withStatus() changes it, and its code may be text as
    // well as a number. In the raw bytes the literal is split because "\x05ab" would be read as
    // one long hex escape. The length of 6 (0a, 05, a, b, 00, ff) is given because the zero byte
    // would otherwise end the string.
    const Row rows[] = {
        {"triple without message",
         StandinReply::error(11, "pbconvert"),
         500,
         {{"X-ORVO-Error-Code", "11"}, {"X-ORVO-Error-Category", "pbconvert"}},
         {"X-ORVO-Error-Message", "X-Uri"},
         ""},
        {"triple with message",
         StandinReply::error(3, "service.journal", "mongodb connection error"),
         500,
         {{"X-ORVO-Error-Code", "3"},
          {"X-ORVO-Error-Category", "service.journal"},
          {"X-ORVO-Error-Message", "mongodb connection error"}},
         {},
         ""},
        {"UTF-8 message, own status",
         StandinReply::error(2, "service.data", "Ошибка запроса").withStatus(400),
         400,
         {{"X-ORVO-Error-Message", "Ошибка запроса"}},
         {},
         ""},
        {"code that is no number",
         StandinReply::error("11a", "pbconvert"),
         500,
         {{"X-ORVO-Error-Code", "11a"}},
         {},
         ""},
        {"X-Uri of the proxy alone",
         StandinReply{}.withStatus(502).withHeader("X-Uri", "/upstream/data"),
         502,
         {{"X-Uri", "/upstream/data"}},
         {"X-ORVO-Error-Code", "X-ORVO-Error-Category"},
         ""},
        {"HTML page",
         StandinReply::text("<html><body>502 Bad Gateway</body></html>"),
         200,
         {{"Content-Type", "text/html; charset=utf-8"}},
         {"X-ORVO-Error-Code"},
         "<html><body>502 Bad Gateway</body></html>"},
        {"raw bytes",
         StandinReply::bytes(std::string("\x0a\x05"
                                         "ab\0\xff",
                                         6)),
         200,
         {{"Content-Type", "application/octet-stream"}},
         {},
         std::string("\x0a\x05"
                     "ab\0\xff",
                     6)},
        {"own content type",
         StandinReply::bytes("x").withContentType("application/x-custom"),
         200,
         {{"Content-Type", "application/x-custom"}},
         {},
         "x"},
    };
    journal::WriteToJournalRequest record;
    record.set_code(1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row's reply replaces the one before it, so nothing set for an earlier row may show
        // up in the headers checked below.
        standin_->setReply(kJournalServicePath, "writeToJournal", row.reply);
        const HttpReply reply = call(kJournalServicePath, "writeToJournal", record.SerializeAsString());
        EXPECT_EQ(reply.status, row.status);
        for (const auto& [name, value] : row.present) EXPECT_EQ(reply.header(name), value) << name;
        // A header that was not sent gives nullopt, which differs from one sent with an empty
        // value.
        for (const char* name : row.absent) EXPECT_EQ(reply.header(name), std::nullopt) << name;
        EXPECT_EQ(reply.body, row.body);
    }
}

TEST_F(PlatformStandinTest, DelaysTheReply) {
    standin_->setReply(kDataServicePath, "getCertificate",
                       StandinReply::message(R"({"certificate_base64": "QUJD"})").withDelay(300ms));
    // Taken before the call, so the measured time covers the whole exchange. Only a lower limit is
    // checked, since the upper one would depend on the load of the machine.
    const auto start = std::chrono::steady_clock::now();
    const HttpReply reply = call(kDataServicePath, "getCertificate", "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(reply.status, 200u);

    // A client that gives up first sees its own time-out, and the stand-in
    // carries on serving.
    standin_->setReply(kDataServicePath, "getCertificate",
                       StandinReply::error(1, "service.data").withDelay(10s));
    // Caught by hand and not with EXPECT_THROW because the error code matters: a refused or
    // dropped connection would throw the same type, but only a time-out is right here.
    try {
        // The limit of 100 ms runs out long before the 10 s delay.
        call(kDataServicePath, "getCertificate", "", 100ms);
        ADD_FAILURE() << "the delayed reply came before the client's time limit";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::beast::error::timeout) << e.what();
    }
    // Goes to another service and method, so the delayed reply still set for getCertificate does
    // not apply to it.
    EXPECT_EQ(call(kJournalServicePath, "selftest", "").status, 200u);
}

TEST_F(PlatformStandinTest, MalformedCallsGetWhatTheRealServerAnswers) {
    // A reply set for the method must not cover up a bad call.
    standin_->setReply(kJournalServicePath, "readJournal", StandinReply::message("{}"));
    // The first byte opens field 1 as a length-delimited value and the second announces 5 bytes,
    // but only "a" and "b" follow. The literal is split so that "ab" is not taken into the hex
    // escape.
    const std::string notAMessage =
        "\x0a\x05"
        "ab";  // a field longer than the body
    // Path and query are kept apart because the log is checked for each of them separately.
    struct Row {
        const char* name;
        const char* verb;
        std::string_view path;
        std::string query;
        std::string body;
        unsigned status;
    };
    // A missing or empty method and an unreadable body give 400, a method the service does not
    // have gives 405, an unknown path 404 and the JSON form 501. The order of the rows counts: the
    // unreadable body must stay fifth for the check after the loop.
    const Row rows[] = {
        {"no query", "POST", kJournalServicePath, "", "", 400},
        {"empty method", "POST", kJournalServicePath, "method=", "", 400},
        {"method the service lacks", "POST", kJournalServicePath, "method=writeJournal", "", 405},
        {"method of another service", "POST", kJournalServicePath, "method=getCertificate", "", 405},
        {"body that is no request message", "POST", kJournalServicePath, "method=readJournal", notAMessage,
         400},
        {"JSON form", "POST", kJournalServicePath, "method=readJournal&format=json", "{}", 501},
        {"GET on a service path", "GET", kJournalServicePath, "method=readJournal", "", 405},
        {"unknown service path", "POST", "/nuvex/orvo/service/nosuch/proto/Nosuch", "method=x", "", 404},
        {"the web server's start page", "GET", "/", "", "", 200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The question mark is added only when there is a query, so the first row sends the bare
        // path.
        const std::string target = std::string(row.path) + (row.query.empty() ? "" : "?" + row.query);
        const HttpReply reply = httpRequest(standin_->port(), row.verb, target, row.body);
        EXPECT_EQ(reply.status, row.status);
        // These refusals are plain HTTP statuses without the platform's error headers, which tells
        // them apart from an error a service reports.
        EXPECT_EQ(reply.header("X-ORVO-Error-Code"), std::nullopt);
        const auto log = standin_->requests();
        // Refused calls are logged too, with the body as it came.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().httpMethod, row.verb);
        EXPECT_EQ(log.back().path, row.path);
        EXPECT_EQ(log.back().query, row.query);
        EXPECT_EQ(log.back().body, row.body);
    }
    // Index 4 is the row with the unreadable body, since each row adds one entry to a log that
    // started empty. A row put in before it moves the index.
    const auto bad = standin_->requests().at(4);
    EXPECT_EQ(bad.messageType, "nuvex.orvo.service.journal.proto.ReadJournalRequest");
    // The request type is known from the method alone, so it is logged even though the body could
    // not be read; an error then takes the place of the JSON.
    EXPECT_EQ(bad.messageJson, std::nullopt);
    EXPECT_TRUE(bad.messageError.has_value());
}

TEST_F(PlatformStandinTest, RefusesRepliesThatDoNotFit) {
    struct Row {
        const char* name;
        std::string_view path;
        const char* method;
        StandinReply reply;
        // A part of the exception's text. It shows that the reply was refused for the expected
        // reason and not for some other one.
        const char* reason;
    };
    // The path and method in the first two rows are one letter short of real ones. In the last row
    // the line break would otherwise turn one header into two, "X-Uri: a" and "X-B: c".
    const Row rows[] = {
        {"unknown route", "/nuvex/orvo/service/data/proto/Dat", "getCertificate", StandinReply{}, "no route"},
        {"unknown method", kDataServicePath, "getCertificat", StandinReply{}, "no method"},
        {"field of another type", kDataServicePath, "getCertificate",
         StandinReply::message(R"({"workflow_types": []})"), "GetCertificateResponse"},
        {"not JSON", kDataServicePath, "getCertificate", StandinReply::message("{certificate_base64"),
         "not JSON"},
        {"two bodies", kDataServicePath, "getCertificate",
         [] {
             // bytes() gives the reply one body and the next line adds the other kind, so that
             // both are set at once.
             auto r = StandinReply::bytes("x");
             r.bodyText = "y";
             return r;
         }(),
         "not body_base64 and body_text"},
        {"status out of range", kDataServicePath, "getCertificate", StandinReply{}.withStatus(700), "status"},
        {"header line break", kDataServicePath, "getCertificate",
         StandinReply{}.withHeader("X-Uri", "a\r\nX-B: c"), "not a valid header"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            standin_->setReply(row.path, row.method, row.reply);
            // Reached only if setReply() did not throw. The failure is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(row.reason));
        }
    }
    // Nothing of it stuck.
    EXPECT_EQ(call(kDataServicePath, "getCertificate", "").body, "");
}

TEST_F(PlatformStandinTest, ResetDropsRepliesAndLog) {
    standin_->setReply(kDataServicePath, "getCertificate", StandinReply::error(1, "service.data"));
    // Shows that the reply was in force before the reset; otherwise the 200 further down would
    // prove nothing.
    EXPECT_EQ(call(kDataServicePath, "getCertificate", "").status, 500u);
    standin_->reset();
    // Checked before the next call, which adds an entry of its own and makes the size 1.
    EXPECT_TRUE(standin_->requests().empty());
    EXPECT_EQ(call(kDataServicePath, "getCertificate", "").status, 200u);
    EXPECT_EQ(standin_->requests().size(), 1u);
}

TEST(PlatformStandin, StopsWithItsObject) {
    std::uint16_t port = 0;
    {
        PlatformStandin standin;
        port = standin.port();
        EXPECT_EQ(standin.baseUrl(), "http://127.0.0.1:" + std::to_string(port));
        // Proves that the port was being served, so the failure below comes from the end of the
        // object and not from a wrong port.
        EXPECT_EQ(httpRequest(port, "GET", "/__control/requests").status, 200u);
    }
    // The 5 s limit keeps the test from waiting for the default time if nothing refuses the
    // connection.
    EXPECT_THROW(httpRequest(port, "GET", "/__control/requests", {}, {}, 5s), boost::system::system_error);
}

}  // namespace
}  // namespace nuvex::orvo::testing
