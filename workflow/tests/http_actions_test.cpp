// The HTTP client actions against the Python peer on 127.0.0.1 and
// 127.0.0.2, through a real request factory on its own I/O threads.
#include "net_test_support.h"

#include "testing/error_matchers.h"
#include "testing/log_capture.h"
#include "utils/base64.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <future>

namespace nuvex::orvo::workflow::test {
namespace {

using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string xmlAttribute(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '\'')
            out += "&apos;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '\r')
            out += "&#13;";
        else if (c == '\n')
            out += "&#10;";
        else
            out += c;
    }
    return out;
}

std::string text(const std::vector<char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string text(const abstract_workflow::SharedBytes& bytes) {
    return text(bytes.bytes());
}

// The echo peer's report of the request it received.
struct Echo {
    explicit Echo(const http::client::NetqueryResponsePtr& record) {
        EXPECT_TRUE(record && record->response) << "no response";
        if (!record || !record->response) return;
        const std::string body = text(record->response->body);
        json.Parse(body.c_str());
        EXPECT_TRUE(json.IsObject()) << body;
    }
    std::vector<std::string> header(const std::string& name) const {
        std::vector<std::string> values;
        if (!json.IsObject()) return values;
        for (const auto& pair : json["headers"].GetArray())
            if (strcasecmp(pair[0].GetString(), name.c_str()) == 0) values.emplace_back(pair[1].GetString());
        return values;
    }
    std::string body() const { return json.IsObject() ? text(fromBase64(json["body"].GetString())) : ""; }
    std::string method() const { return json.IsObject() ? json["method"].GetString() : ""; }

    rapidjson::Document json;
};

// A record of `url` sent with `verb`, caught so that the record comes back
// whatever the transfer did.
std::string sendCaught(const std::string& url, const std::string& verb = "http_post") {
    return "<var name='r'><value><netquery url='" + xmlAttribute(url) + "'/></value></var><try_catch><try><" +
           verb + " request='${r}'/></try><catch><noop/></catch></try_catch><get_var name='r'/>";
}

class HttpActionsTest : public NetTest {
protected:
    // Waits (10 s at most) until the run-time's transfers hold `bytes`: an
    // event's own values go on the run-time's thread after it answered.
    std::size_t heldAfterEvents(std::size_t bytes) {
        const auto& held = *runtime_.environment().transferBytes();
        for (int i = 0; i < 1000 && held.load() != bytes; ++i) std::this_thread::sleep_for(10ms);
        return held.load();
    }

    NetPeer peer_;
};

TEST(HeaderListTest, SplitsAtTheFirstColonAndSkipsTheRest) {
    const auto headers = net::parseHeaderList({std::string("X-Trace:a:b"), std::string("X-Blank: kept"),
                                               std::string("NoColon"), std::any(42), std::string("X-Dup:1"),
                                               std::string("X-Dup:2"), std::string(":empty name")});
    EXPECT_EQ(headers.size(), 5u);
    EXPECT_EQ(headers.find("x-trace")->second, "a:b");
    EXPECT_EQ(headers.find("X-Blank")->second, " kept");
    EXPECT_EQ(headers.count("X-Dup"), 2u);
    EXPECT_EQ(headers.count(""), 1u);

    for (const char* bad : {"X-A: b\r\nX-Injected: 1", "X-A: b\nX-Injected: 1", "X-A\r\n: b"}) {
        EXPECT_THAT([&] { net::parseHeaderList({std::string(bad)}); },
                    ::nuvex::orvo::testing::ThrowsError(errorCategory(), 21))
            << bad;
    }
    EXPECT_TRUE(net::parseHeaderList({std::string("no colon\r\n")}).empty());
}

TEST_F(HttpActionsTest, PostSendsHeadersAndBodyAndResumesOnTheWorkflowsThread) {
    factory_->setRequestHeaders({{"X-Factory", "f"}}, false);
    define("post",
           "<var name='r'><value><netquery url='" + peer_.url("/echo") +
               "'><headers><collection><to_string value='X-Trace:a:b'/><to_string value='X-Dup: one'/>"
               "<to_string value='X-Dup:two'/><to_string value='NoColon'/><to_buffer value='x'/>"
               "</collection></headers><body><to_buffer value='payload'/></body></netquery></value></var>"
               "<http_post request='${r}'/><var name='t'><value><thread_name/></value></var>"
               "<collection><get_var name='r'/><get_var name='t'/></collection>");
    start();
    ::nuvex::orvo::testing::LogCapture log;
    const auto outcome = run("post");
    ASSERT_EQ(outcome.failure(), "ok");
    const auto values = std::any_cast<std::vector<std::any>>(outcome.value);
    const auto record = std::any_cast<http::client::NetqueryResponsePtr>(values.at(0));
    EXPECT_EQ(record->response->code, 200);
    EXPECT_FALSE(record->error);
    EXPECT_EQ(record->response->headers.find("Content-Type")->second, "application/json");
    const Echo echo(record);
    EXPECT_EQ(echo.method(), "POST");
    EXPECT_EQ(echo.body(), "payload");
    EXPECT_EQ(echo.header("X-Trace"), std::vector<std::string>{"a:b"});
    EXPECT_THAT(echo.header("X-Dup"), ::testing::UnorderedElementsAre("one", "two"));
    EXPECT_EQ(echo.header("X-Factory"), std::vector<std::string>{"f"});
    EXPECT_TRUE(echo.header("Expect").empty());
    EXPECT_TRUE(echo.header("NoColon").empty());
    // The transfer completed on a "netio" thread; the event went on on the
    // run-time's.
    EXPECT_THAT(std::any_cast<std::string>(values.at(1)), StartsWith("runtime"));
    const std::string logged = log.text();
    EXPECT_THAT(logged, HasSubstr("http post " + peer_.url("/echo")));
    EXPECT_THAT(logged, HasSubstr("http post " + peer_.url("/echo") + " code 200"));
}

TEST_F(HttpActionsTest, StatusesOtherThan500FailAndStoreNoResponse) {
    struct Row {
        int status;
        std::string failure;
    };
    const std::vector<Row> rows = {{200, "ok"}, {399, "ok"},        {404, "!http:404"}, {400, "!http:400"},
                                   {500, "ok"}, {501, "!http:501"}, {599, "!http:599"}, {600, "ok"}};
    for (std::size_t i = 0; i < rows.size(); ++i)
        define("status" + std::to_string(i),
               sendCaught(peer_.url("/status?code=" + std::to_string(rows[i].status))));
    start();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ::nuvex::orvo::testing::LogCapture log;
        const auto record = run("status" + std::to_string(i)).record();
        ASSERT_TRUE(record);
        const std::string failure = record->error ? describe(record->error) : "ok";
        EXPECT_EQ(failure, rows[i].failure) << rows[i].status;
        if (rows[i].failure == "ok") {
            ASSERT_TRUE(record->response);
            EXPECT_EQ(record->response->code, rows[i].status);
            EXPECT_EQ(text(net::httpResponseBody(record)), "status " + std::to_string(rows[i].status));
            EXPECT_THAT(log.text(), HasSubstr(" code " + std::to_string(rows[i].status)));
        } else {
            EXPECT_FALSE(record->response) << rows[i].status;
            EXPECT_TRUE(net::httpResponseBody(record).empty());
            EXPECT_THAT(log.text(), Not(HasSubstr(" code ")));
        }
    }
}

TEST_F(HttpActionsTest, RetryReportsItsOwnOutcome) {
    define("retry",
           "<var name='r'><value><netquery url='" + xmlAttribute(peer_.url("/once?id=retry")) +
               "'/></value></var><try_catch><try><http_post request='${r}'/></try><catch><noop/></catch>"
               "</try_catch><http_post request='${r}'/>");
    start();
    const auto outcome = run("retry");
    ASSERT_EQ(outcome.failure(), "ok");
    const auto record = outcome.record();
    EXPECT_FALSE(record->error);
    EXPECT_EQ(record->response->code, 200);
    EXPECT_EQ(text(record->response->body), "again");
}

TEST_F(HttpActionsTest, OnlyWebSchemesAreReachedRedirectsIncluded) {
    const std::string echo = peer_.url("/echo");
    const auto redirect = [&](const std::string& to) { return peer_.url("/redirect?to=" + urlEncode(to)); };
    struct Row {
        std::string url;
        std::string failure;
    };
    const std::vector<Row> rows = {
        {"file:///etc/passwd", "!curl:1"},
        {"FILE:///etc/passwd", "!curl:1"},
        {"gopher://127.0.0.1:" + std::to_string(peer_.port()) + "/", "!curl:1"},
        {"ftp://127.0.0.1:" + std::to_string(peer_.port()) + "/", "!curl:1"},
        {"dict://127.0.0.1:" + std::to_string(peer_.port()) + "/", "!curl:1"},
        {"127.0.0.1/echo", "!curl:3"},
        {"HTTP" + echo.substr(4), "ok"},
        {redirect(echo), "ok"},
        {redirect("file:///etc/passwd"), "!curl:1"},
        {redirect("gopher://127.0.0.1:" + std::to_string(peer_.port()) + "/"), "!curl:1"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        define("scheme" + std::to_string(i), sendCaught(rows[i].url, "http_get"));
    start();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto record = run("scheme" + std::to_string(i)).record();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->error ? describe(record->error) : "ok", rows[i].failure) << rows[i].url;
        if (!record->error) {
            EXPECT_EQ(Echo(record).method(), "GET") << rows[i].url;
        }
    }
}

TEST_F(HttpActionsTest, NoCredentialsFollowARedirectToAnotherHost) {
    NetPeer other("127.0.0.2");
    const std::string headers =
        "<headers><collection><to_string value='Authorization: Basic dXNlcjpzZWNyZXQ='/>"
        "<to_string value='Cookie: session=secret'/><to_string value='X-Kept: yes'/></collection></headers>";
    const auto via = [&](const std::string& from, const std::string& to) {
        return "<http_post><request><netquery url='" + xmlAttribute(from + "/redirect?to=" + urlEncode(to)) +
               "'>" + headers + "</netquery></request></http_post>";
    };
    const std::string withUser = "http://user:secret@127.0.0.1:" + std::to_string(peer_.port());
    define("same", via(peer_.url(""), peer_.url("/echo")));
    define("other", via(peer_.url(""), other.url("/echo")));
    define("user", "<http_post><request><netquery url='" +
                       xmlAttribute(withUser + "/redirect?to=" + urlEncode(other.url("/echo"))) +
                       "'/></request></http_post>");
    start();
    ::nuvex::orvo::testing::LogCapture log;

    const auto same = run("same");
    ASSERT_EQ(same.failure(), "ok");
    EXPECT_EQ(Echo(same.record()).header("Authorization").size(), 1u);
    EXPECT_EQ(Echo(same.record()).header("Cookie").size(), 1u);

    const auto moved = run("other");
    ASSERT_EQ(moved.failure(), "ok");
    const Echo echo(moved.record());
    EXPECT_TRUE(echo.header("Authorization").empty());
    EXPECT_TRUE(echo.header("Cookie").empty());
    EXPECT_EQ(echo.header("X-Kept"), std::vector<std::string>{"yes"});

    const auto user = run("user");
    ASSERT_EQ(user.failure(), "ok");
    EXPECT_TRUE(Echo(user.record()).header("Authorization").empty());
    EXPECT_THAT(log.text(), Not(HasSubstr("secret")));
}

TEST_F(HttpActionsTest, StopInterruptsARunningTransfer) {
    define("stall", "<http_get><request><netquery url='" + peer_.url("/stall") + "'/></request></http_get>");
    start();
    auto workflow = create("stall");
    // Long enough that only the stop slot can end the wait in time.
    workflow->setStopGracePeriod(60s);
    auto future = workflow->processEventAsync({{}, "run", {}});
    std::this_thread::sleep_for(300ms);
    auto stopping = std::async(std::launch::async, [&] { workflow->stop(); });
    const auto outcome = await(future, 10s);
    EXPECT_THAT(outcome.failure(), AnyOf("!generic:125", "!curl:42"));
    EXPECT_EQ(stopping.wait_for(10s), std::future_status::ready);
}

TEST_F(HttpActionsTest, StopJustBeforeTheTransferIsNotLost) {
    define("late", "<stop_soon/><http_get><request><netquery url='" + peer_.url("/stall") +
                       "'/></request></http_get>");
    start();
    auto workflow = create("late");
    workflow->setStopGracePeriod(60s);
    auto future = workflow->processEventAsync({{}, "run", {}});
    EXPECT_THAT(await(future, 10s).failure(), AnyOf("!generic:125", "!curl:42"));
}

// A peer that sends two bytes a second is never idle for the inactivity
// limit; the settings' total deadline ends the transfers of every action
// that sends one with the transport's time-out.
TEST_F(HttpActionsTest, TheTotalDeadlineEndsATricklingPeer) {
    settings_->stall = 3;
    settings_->total = 1;
    const std::string url = xmlAttribute(peer_.url("/trickle"));
    define("get", sendCaught(peer_.url("/trickle"), "http_get"));
    define("post", sendCaught(peer_.url("/trickle"), "http_post"));
    define("soap",
           "<var name='e'><value><test_envelope count='1'/></value></var><var name='r'><value>"
           "<soap_request url='" +
               url +
               "' action='urn:send'><envelope><get_var name='e'/></envelope>"
               "</soap_request></value></var><try_catch><try><http_post request='${r}'/></try><catch><noop/>"
               "</catch></try_catch><get_var name='r'/>");
    start();
    for (const char* name : {"get", "post", "soap"}) {
        const auto record = run(name).record();
        ASSERT_TRUE(record) << name;
        EXPECT_EQ(record->error ? describe(record->error) : "ok", "!curl:28") << name;
    }
}

TEST_F(HttpActionsTest, ResponseBodiesAreBounded) {
    runtime_.environment().setHttpLimits(HttpLimits{100000, 64});
    define("endless", sendCaught(peer_.url("/endless"), "http_get"));
    define("small", sendCaught(peer_.url("/status?code=200"), "http_get"));
    start();
    const auto endless = run("endless").record();
    ASSERT_TRUE(endless);
    EXPECT_EQ(endless->error ? describe(endless->error) : "ok", "!curl:63");
    EXPECT_FALSE(endless->response);
    const auto small = run("small").record();
    EXPECT_FALSE(small->error);
}

// The answers of a person's transfers in progress share one bound, below
// that of one answer here: the transfer past it ends with a "curl" 63 that
// names it, and gives back what it took, so the next transfer is taken.
TEST_F(HttpActionsTest, TheTransfersInProgressShareABound) {
    runtime_.environment().setHttpLimits(HttpLimits{1'000'000, 64, 50'000});
    define("endless", sendCaught(peer_.url("/endless"), "http_get"));
    define("small", sendCaught(peer_.url("/status?code=200"), "http_get"));
    start();
    const auto endless = run("endless").record();
    ASSERT_TRUE(endless);
    ASSERT_TRUE(endless->error);
    EXPECT_EQ(describe(endless->error), "!curl:63");
    try {
        std::rethrow_exception(endless->error);
    } catch (const boost::exception& e) {
        const std::string* message = specificErrorMessage(e);
        ASSERT_TRUE(message);
        EXPECT_NE(message->find("transfers in progress would hold more than 50000 bytes at once"),
                  std::string::npos)
            << *message;
    }
    EXPECT_EQ(heldAfterEvents(0), 0u);
    auto small = run("small").record();
    EXPECT_FALSE(small->error);
    // The answer counts while its record holds it.
    EXPECT_EQ(heldAfterEvents(10), std::string("status 200").size());
    small.reset();
    EXPECT_EQ(heldAfterEvents(0), 0u);
}

// An answer is held once: its record and every value that
// "http_response_body" gives share one buffer, which counts against the
// run-time's bound of transfers as long as any of them holds it, so that a
// second transfer past the bound is refused meanwhile and taken after.
TEST_F(HttpActionsTest, AnAnswerIsHeldOnceAndCountsWhileAnythingHoldsIt) {
    constexpr std::size_t kSize = 4u << 20;
    runtime_.environment().setHttpLimits(HttpLimits{16u << 20, 64, kSize + kSize / 2});
    const std::string url = peer_.url("/bytes?size=" + std::to_string(kSize));
    const std::string fetch = "<var name='r'><value><http_get><request><netquery url='" + url +
                              "'/></request></http_get></value></var>";
    define("held", fetch +
                       "<var name='b'><value><http_response_body response='${r}'/></value></var>"
                       "<collection><get_var name='r'/><get_var name='b'/>"
                       "<http_response_body response='${r}'/><to_buffer value='${b}'/></collection>");
    const std::string keep = "<var name='b'><value><http_response_body response='${r}'/></value></var>";
    define("twice", fetch + keep + sendCaught(url, "http_get"));
    define("released", fetch + keep + "<set_var name='r' value=''/><set_var name='b' value=''/>" +
                           sendCaught(url, "http_get"));
    start();
    const auto& held = *runtime_.environment().transferBytes();
    {
        const auto outcome = run("held");
        ASSERT_EQ(outcome.failure(), "ok");
        const auto values = std::any_cast<std::vector<std::any>>(outcome.value);
        const auto record = std::any_cast<http::client::NetqueryResponsePtr>(values.at(0));
        const auto& body = record->response->body;
        ASSERT_EQ(body.size(), kSize);
        for (std::size_t i : {1, 2, 3}) {
            const auto* bytes = abstract_workflow::heldBytes(values.at(i));
            ASSERT_TRUE(bytes) << i;
            EXPECT_EQ(bytes->size(), kSize) << i;
            // "to_buffer" gives a buffer of its own.
            if (i < 3)
                EXPECT_EQ(bytes->data(), body.bytes().data()) << i;
            else
                EXPECT_NE(bytes->data(), body.bytes().data());
        }
        EXPECT_EQ(held.load(), kSize);
    }
    EXPECT_EQ(heldAfterEvents(0), 0u);

    const auto second = run("twice").record();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->error ? describe(second->error) : "ok", "!curl:63");
    EXPECT_EQ(heldAfterEvents(0), 0u);
    const auto after = run("released").record();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->error ? describe(after->error) : "ok", "ok");
}

// The shared answer is a byte buffer to every action that reads one: each
// gives what it gives for the same bytes made in the workflow.
TEST_F(HttpActionsTest, TheSharedAnswerReadsAsAnyByteBuffer) {
    const std::string xml = "&lt;a&gt;b&lt;/a&gt;";
    const std::string answer = "<var name='r'><value><http_post_request url='" + peer_.url("/reflect") +
                               "'><body><to_buffer value='" + xml +
                               "'/></body></http_post_request></value></var>"
                               "<var name='b'><value><http_response_body response='${r}'/></value></var>";
    const std::string made = "<var name='b'><value><to_buffer value='" + xml + "'/></value></var>";
    const auto file = [&](const std::string& name) {
        const std::string path = "<path><absolute_path path='" + (dir_.path() / name).string() + "'/></path>";
        return "<create_file content='${b}'>" + path + "</create_file><read_file>" + path + "</read_file>";
    };
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"<to_string value='${b}'/>", "<a>b</a>"},
        {"<to_base64 bytes='${b}'/>", "PGE+YjwvYT4="},
        {"<equals first='${b}'><second><to_buffer value='" + xml + "'/></second></equals>", "true"},
        {"<equals first='${b}' second='" + xml + "'/>", "false"},
        {"<to_string><value><xml_bytes encoding='UTF-8'><xml><parse_xml "
         "bytes='${b}'/></xml></xml_bytes></value>"
         "</to_string>",
         ""},
        {"<to_buffer value='${b}'/>", "<a>b</a>"},
        {file("FILE"), "<a>b</a>"},
        {"<json v='${b}'/>", "{\"v\":\"<a>b</a>\"}"},
    };
    const auto named = [](std::string body, const std::string& name) {
        for (auto at = body.find("FILE"); at != std::string::npos; at = body.find("FILE"))
            body.replace(at, 4, name);
        return body;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string body = rows[i].first;
        define("shared" + std::to_string(i), answer + named(body, "shared"));
        define("made" + std::to_string(i), made + named(body, "made"));
    }
    // A body taken before the record's answer is replaced stays as it was.
    define("replaced",
           answer +
               "<http_response request='${r}' code='201'><body><to_buffer value='new'/></body>"
               "</http_response><collection><get_var name='b'/><http_response_body response='${r}'/>"
               "</collection>");
    start();
    const auto replaced = run("replaced");
    ASSERT_EQ(replaced.failure(), "ok");
    const auto values = std::any_cast<std::vector<std::any>>(replaced.value);
    EXPECT_EQ(abstract_workflow::anyToString(values.at(0)), "<a>b</a>");
    EXPECT_EQ(abstract_workflow::anyToString(values.at(1)), "new");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto shared = run("shared" + std::to_string(i));
        const auto own = run("made" + std::to_string(i));
        ASSERT_EQ(shared.failure(), "ok") << rows[i].first;
        ASSERT_EQ(own.failure(), "ok") << rows[i].first;
        const std::string seen = abstract_workflow::anyToString(shared.value);
        EXPECT_EQ(seen, abstract_workflow::anyToString(own.value)) << rows[i].first;
        if (!rows[i].second.empty()) {
            EXPECT_EQ(seen, rows[i].second) << rows[i].first;
        }
    }
}

TEST_F(HttpActionsTest, PostRequestSetsContentTypeAndQuotedSoapAction) {
    define("plain",
           "<http_post_request url='" + peer_.url("/echo") +
               "' content_type='text/plain' soap_action='urn:act'><body><to_buffer value='x'/></body>"
               "</http_post_request>");
    start();
    const auto outcome = run("plain");
    ASSERT_EQ(outcome.failure(), "ok");
    const Echo echo(outcome.record());
    EXPECT_EQ(echo.header("Content-Type"), std::vector<std::string>{"text/plain"});
    EXPECT_EQ(echo.header("SOAPAction"), std::vector<std::string>{"\"urn:act\""});
    EXPECT_EQ(echo.body(), "x");
}

TEST_F(HttpActionsTest, ArgumentsThatCannotBeSentFailBeforeAnyTransfer) {
    const std::string url = peer_.url("/echo");
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"<http_post request=''/>", "!workflow:21"},
        {"<http_get request=''/>", "!workflow:21"},
        {"<netquery_body request=''/>", "!workflow:21"},
        {"<http_response_body response=''/>", "!workflow:21"},
        {"<http_post_request url='" + url + "' content_type='" + xmlAttribute("text/plain\r\nX-Injected: 1") +
             "'/>",
         "!workflow:21"},
        {"<http_post_request url='" + url + "' soap_action='" + xmlAttribute("a\nX-Injected: 1") + "'/>",
         "!workflow:21"},
        {"<netquery url='" + url + "'><headers><collection><to_string value='" +
             xmlAttribute("X-A: b\r\nX-Injected: 1") + "'/></collection></headers></netquery>",
         "!workflow:21"},
        {"<to_string><value><http_response_body><response><netquery url='" + url +
             "'/></response></http_response_body></value></to_string>",
         "ok"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) define("bad" + std::to_string(i), rows[i].first);
    start();
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(run("bad" + std::to_string(i)).failure(), rows[i].second) << rows[i].first;
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test
