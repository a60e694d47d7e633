// Stand-alone transfers: each perform is one blocking libcurl call.
#include "transferloop/easy.h"

#include "callback_guard.h"
#include "first_bytes.h"
#include "peers.h"

#include "testing/log_capture.h"
#include "transferloop/error.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace nuvex::curl {
namespace {

using orvo::transfer_testing::FirstBytes;
using orvo::transfer_testing::NginxPeer;
using orvo::transfer_testing::PeerUnavailable;
using orvo::transfer_testing::PythonHttpPeer;

// One peer serves the whole suite, while gtest builds a new fixture for each test, so body_ and
// headers_ start empty. run only appends to them: a test with several transfers must clear them
// between runs if it compares them.
class EasyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new PythonHttpPeer(); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }

    // Runs a GET-like transfer and collects body and header lines.
    std::error_code run(Easy& easy, const std::string& url) {
        easy.setUrl(url);
        // The callbacks capture the fixture, which outlives an Easy that is local to a test body.
        // Returning the full size tells libcurl that the block was taken; a smaller count would
        // end the transfer with a write error.
        easy.setWriteCallback([this](const char* data, std::size_t size) {
            body_.append(data, size);
            return size;
        });
        easy.setHeaderCallback([this](std::string_view line) { headers_ += line; });
        return easy.perform().get();
    }

    static PythonHttpPeer* peer_;
    std::string body_;
    std::string headers_;
};

PythonHttpPeer* EasyTest::peer_ = nullptr;

TEST_F(EasyTest, GetDeliversStatusBodyAndHeaderLines) {
    Easy easy;
    EXPECT_EQ(run(easy, peer_->url("/status?code=201")), std::error_code());
    EXPECT_EQ(easy.getResponseCode(), 201);
    EXPECT_EQ(body_, "status 201");
    // Header lines arrive as libcurl delivers them, line end included.
    EXPECT_THAT(headers_, ::testing::HasSubstr("HTTP/1.1 201"));
    // The body "status 201" is ten characters long.
    EXPECT_THAT(headers_, ::testing::HasSubstr("Content-Length: 10\r\n"));
    EXPECT_EQ(Easy::fromNative(easy.native()), &easy);
}

TEST_F(EasyTest, WithoutWriteFunctionTheBodyIsDropped) {
    Easy easy;
    easy.setUrl(peer_->url("/big?size=100000"));
    // With no callback set, 100000 bytes still have to count as consumed, or libcurl would report
    // a write error here.
    EXPECT_EQ(easy.perform().get(), std::error_code());
    EXPECT_EQ(easy.getResponseCode(), 200);
}

TEST_F(EasyTest, MethodsTable) {
    // GET follows POST and later PUT, so a method or body left over from either would show in the
    // echoed headers.
    const struct {
        HttpMethod method;
        const char* sent;
        bool body;
    } rows[] = {
        {HttpMethod::Post, "POST", true},  {HttpMethod::Get, "GET", false},
        {HttpMethod::Head, "HEAD", false}, {HttpMethod::Delete, "DELETE", false},
        {HttpMethod::Put, "PUT", true},    {HttpMethod::Get, "GET", false},
    };
    // One handle for all rows: a method must not leak into the next one.
    Easy easy;
    for (const auto& row : rows) {
        body_.clear();
        headers_.clear();
        const std::string payload = "0123456789";
        std::size_t sent = 0;
        // Installed again for each row, because it refers to payload and sent, which end with the
        // iteration. Once all ten characters are handed out it returns 0, which libcurl takes as
        // the end of the upload.
        easy.setReadCallback([&](char* buffer, std::size_t size) {
            const std::size_t n = std::min(size, payload.size() - sent);
            payload.copy(buffer, n, sent);
            sent += n;
            return n;
        });
        easy.setHttpMethod(row.method);
        // Both sizes are set for each row because libcurl keeps them apart: a POST uses the post
        // field size, an upload such as PUT the file size.
        easy.setPostFieldSize(static_cast<std::int64_t>(payload.size()));
        easy.setInFileSize(static_cast<std::int64_t>(payload.size()));
        ASSERT_EQ(run(easy, peer_->url("/echo")), std::error_code()) << row.sent;
        EXPECT_THAT(headers_, ::testing::HasSubstr(std::string("X-Echo-Method: ") + row.sent + "\r\n"));
        EXPECT_THAT(headers_, ::testing::HasSubstr(std::string("X-Echo-Length: ") + (row.body ? "10" : "0")));
        // A response to HEAD carries no body, so that row is judged by its headers alone.
        if (row.method != HttpMethod::Head) {
            EXPECT_EQ(body_, row.body ? payload : "") << row.sent;
        }
    }
}

TEST_F(EasyTest, PutOverHttp10CarriesItsSize) {
    Easy easy;
    const std::string payload(5000, 'p');
    std::size_t sent = 0;
    easy.setReadCallback([&](char* buffer, std::size_t size) {
        // sent never passes payload.size(), so the unsigned subtraction cannot wrap.
        const std::size_t n = std::min(size, payload.size() - sent);
        payload.copy(buffer, n, sent);
        sent += n;
        return n;
    });
    // HTTP/1.0 has no chunked encoding, so the length of the body must be known beforehand and
    // sent as Content-Length.
    easy.setHttpVersion(HttpVersion::Http10);
    easy.setHttpMethod(HttpMethod::Put);
    easy.setInFileSize(static_cast<std::int64_t>(payload.size()));
    ASSERT_EQ(run(easy, peer_->url("/echo")), std::error_code());
    EXPECT_THAT(headers_, ::testing::HasSubstr("X-Echo-Content-Length: 5000"));
    EXPECT_THAT(headers_, ::testing::HasSubstr("X-Echo-Version: HTTP/1.0"));
    EXPECT_EQ(body_, payload);
}

TEST_F(EasyTest, FailedTransfersReachTheCompletion) {
    const std::uint16_t closedPort = orvo::transfer_testing::freePort();
    // The rows fail at different stages: at the choice of protocol, at parsing a URL without a
    // host, and at connecting to a port where no listener is expected.
    const struct {
        std::string url;
        int code;
    } rows[] = {
        {"gopher2://127.0.0.1/", CURLE_UNSUPPORTED_PROTOCOL},
        {"http://", CURLE_URL_MALFORMAT},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", CURLE_COULDNT_CONNECT},
    };
    for (const auto& row : rows) {
        Easy easy;
        std::error_code result;
        int calls = 0;
        easy.setUrl(row.url);
        // result and calls are read right after perform with no wait in between, so the completion
        // must have run, exactly once, by the time perform returns.
        easy.perform([&](const std::error_code& ec) {
            result = ec;
            ++calls;
        });
        EXPECT_EQ(calls, 1) << row.url;
        EXPECT_EQ(result, std::error_code(row.code, errorCategory())) << row.url;
    }
}

TEST_F(EasyTest, ProgressFunctionAbortsAndCancelStopsFromAnotherThread) {
    {
        Easy easy;
        // Returning false asks for the abort, true lets the transfer go on.
        easy.setProgressCallback([](unsigned, unsigned, unsigned, unsigned) { return false; });
        EXPECT_EQ(run(easy, peer_->url("/slowbody?chunks=50&ms=100")),
                  std::error_code(CURLE_ABORTED_BY_CALLBACK, errorCategory()));
    }
    {
        Easy easy;
        FirstBytes first;
        // Waiting for downloaded bytes makes sure that the cancel meets a transfer that is under
        // way and not one that is still to start.
        easy.setProgressCallback([&](unsigned, unsigned dlNow, unsigned, unsigned) {
            if (dlNow > 0) first.hit();
            return true;
        });
        // The thread has to exist before run is called, since run blocks this thread until the
        // transfer ends.
        std::thread canceller([&] {
            first.wait();
            easy.cancel();
        });
        const auto started = std::chrono::steady_clock::now();
        // A body of 30 s, cut well before it ends, however busy the machine.
        EXPECT_EQ(run(easy, peer_->url("/slowbody?chunks=300&ms=100")),
                  std::error_code(CURLE_ABORTED_BY_CALLBACK, errorCategory()));
        // Joined inside the block, because the thread refers to first and easy, and before the
        // handle is used again.
        canceller.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
        // A cancel does not reach the next transfer.
        EXPECT_EQ(run(easy, peer_->url("/status?code=200")), std::error_code());
    }
}

TEST_F(EasyTest, StalledServerHitsTheLowSpeedLimit) {
    Easy easy;
    // Less than one byte per second over one second counts as a stall. libcurl reports it with the
    // same code as an ordinary time-out.
    easy.setLowSpeedLimit(1);
    easy.setLowSpeedTime(std::chrono::seconds(1));
    EXPECT_EQ(run(easy, peer_->url("/stall?after=0")),
              std::error_code(CURLE_OPERATION_TIMEDOUT, errorCategory()));
}

TEST_F(EasyTest, SettersThatUnsetAndRefuse) {
    Easy easy;
    // Empty texts unset, they are not refused.
    EXPECT_NO_THROW(easy.setUsername(""));
    EXPECT_NO_THROW(easy.setPassword(""));
    EXPECT_NO_THROW(easy.setUsernamePassword(""));
    EXPECT_NO_THROW(easy.setProxyUsernamePassword(""));
    EXPECT_NO_THROW(easy.setUserAgent(""));
    EXPECT_NO_THROW(easy.setNoProxy(""));
    // The casts make values that need not name an enumerator; neither setter may throw on them.
    EXPECT_NO_THROW(easy.setSslVersion(static_cast<TlsVersion>(77)));
    EXPECT_NO_THROW(easy.setHttpMethod(static_cast<HttpMethod>(9)));
    // libcurl refuses a protocol list it does not know.
    try {
        easy.setRedirectProtocols("gopher-over-carrier-pigeon");
        // Reached only when the setter did not throw, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.code().category().name(), "curl");
        EXPECT_EQ(e.code().value(), CURLE_UNSUPPORTED_PROTOCOL);
    }
}

TEST_F(EasyTest, EmptyProxyMeansNoProxyAtAll) {
    // An environment proxy that leads nowhere must be ignored.
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    Easy easy;
    // libcurl consults http_proxy when no proxy option is set, and an explicit empty string
    // overrides it. If the empty text merely unset the option, the transfer would go to port 9 and
    // fail.
    easy.setProxy("");
    EXPECT_EQ(run(easy, peer_->url("/status?code=200")), std::error_code());
    ::unsetenv("http_proxy");
}

// The characters of every dumped block of a captured trace, joined: a text
// split at the 32-byte lines of the dump is whole again.
std::string dumpedCharacters(const std::vector<std::string>& lines) {
    std::string joined;
    for (const auto& line : lines) {
        // The log's own prefix ends with "]: " and the record follows it. A line without that mark
        // is passed over.
        const auto start = line.find("]: ");
        if (start == std::string::npos) continue;
        std::size_t at = start + 3;
        bool columns = true;
        // A dump line has 32 slots, each of them two hexadecimal digits and a space, or four
        // spaces for a missing byte. An offset record such as "0000: " fails at its third
        // character and a size record such as "<= Recv data" at its first, so neither is joined.
        for (int slot = 0; slot < 32 && columns; ++slot) {
            // `at` moves only past characters that were matched, so it never exceeds line.size()
            // and compare cannot throw.
            if (line.compare(at, 4, "    ") == 0) {
                at += 4;
            } else if (at + 3 <= line.size() && std::isxdigit(static_cast<unsigned char>(line[at])) &&
                       std::isxdigit(static_cast<unsigned char>(line[at + 1])) && line[at + 2] == ' ') {
                at += 3;
            } else {
                columns = false;
            }
        }
        // After 32 slots the rest of the line is its text part: for 10 bytes it starts 118
        // characters after the prefix.
        if (columns) joined += line.substr(at);
    }
    return joined;
}

TEST_F(EasyTest, VerboseTraceShowsNoSecretsQueriesOrBodiesByDefault) {
    const std::string url =
        peer_->url("/status?code=200&ticket=query-secret&header=Set-Cookie:sid%3Dserver-secret");
    // The default detail must hide both queries and bodies. The other rows switch on one of the
    // two, to show that neither brings the other with it.
    const struct {
        VerboseDetail detail;
        bool queryShown;
        bool bodyShown;
    } rows[] = {{{}, false, false}, {{true, false}, true, false}, {{false, true}, false, true}};
    for (const auto& row : rows) {
        orvo::testing::LogCapture log;
        Easy easy;
        easy.setVerbose(true);
        easy.setVerboseDetail(row.detail);
        // Built anew for each row, because setHttpHeader is given the list by move.
        StringList lines;
        lines.add("Cookie: sid=client-secret");
        lines.add("X-ORVO-Token: token-secret");
        easy.setHttpHeader(std::move(lines), false);
        EXPECT_EQ(run(easy, url), std::error_code());
        EXPECT_EQ(body_, "status 200");
        // run appends, so the next row would otherwise compare two bodies joined together.
        body_.clear();
        const auto text = log.text();
        EXPECT_THAT(text, ::testing::HasSubstr("<= Recv header"));
        // The byte count is expected in each row, also where the body itself stays hidden.
        EXPECT_THAT(text, ::testing::HasSubstr("<= Recv data, 0000000010 bytes"));
        const auto dumped = dumpedCharacters(log.lines());
        // Proves that header records were found and decoded. Without it the checks for absent
        // secrets would also pass on an empty string.
        EXPECT_THAT(dumped, ::testing::HasSubstr("Set-Cookie: "));
        // The server's value is looked up with "sid=" because the URL holds it as
        // "sid%3Dserver-secret". In the row that shows queries the bare value would be found in
        // the request line, although the Set-Cookie header is masked.
        for (const char* secret : {"client-secret", "token-secret", "sid=server-secret"}) {
            EXPECT_EQ(dumped.find(secret), std::string::npos) << secret;
        }
        EXPECT_EQ(dumped.find("query-secret") != std::string::npos, row.queryShown);
        EXPECT_EQ(dumped.find("status 200") != std::string::npos, row.bodyShown);
    }
}

TEST(EasyCallbacks, FailuresStayOutOfLibcurlButForcedUnwindPasses) {
    orvo::testing::LogCapture log;
    // The first argument is what guarded returns when the callable throws, whether or not the
    // exception derives from std::exception. The call with 9 does not throw, so its own result, 1,
    // comes back.
    EXPECT_EQ(aux::guarded(7, "bridge", []() -> int { throw std::runtime_error("broken"); }), 7);
    EXPECT_EQ(aux::guarded(8, "bridge", []() -> int { throw 42; }), 8);
    EXPECT_EQ(aux::guarded(9, "bridge", [] { return 1; }), 1);
    EXPECT_THAT(log.text(), ::testing::HasSubstr("bridge: broken"));
    EXPECT_THAT(log.text(), ::testing::HasSubstr("bridge: unknown exception"));
    // Boost.Context destroys a suspended stack by throwing forced_unwind through it. Swallowing
    // that exception would break the unwinding, so it must leave guarded.
    EXPECT_THROW(
        aux::guarded(0, "bridge", []() -> int { throw boost::context::detail::forced_unwind(nullptr); }),
        boost::context::detail::forced_unwind);
}

TEST_F(EasyTest, ThrowingCallbacksEndTheTransferWithTheirCode) {
    Easy easy;
    easy.setUrl(peer_->url("/big?size=1000"));
    // The thrown int is no std::exception, so a handler for that type alone would let it escape
    // into libcurl.
    easy.setWriteCallback([](const char*, std::size_t) -> std::size_t { throw 1; });
    EXPECT_EQ(easy.perform().get(), std::error_code(CURLE_WRITE_ERROR, errorCategory()));
    // Both failures end in the same code, so a throwing write callback left in place could hide a
    // header callback whose exception had no effect.
    easy.setWriteCallback(nullptr);
    easy.setHeaderCallback([](std::string_view) { throw std::runtime_error("header"); });
    EXPECT_EQ(easy.perform().get(), std::error_code(CURLE_WRITE_ERROR, errorCategory()));
}

TEST(EasyErrors, CategoriesUseLibcurlTexts) {
    EXPECT_STREQ(errorCategory().name(), "curl");
    EXPECT_STREQ(multiErrorCategory().name(), "curl_multi");
    EXPECT_EQ(errorCategory().message(CURLE_COULDNT_CONNECT), curl_easy_strerror(CURLE_COULDNT_CONNECT));
    EXPECT_EQ(multiErrorCategory().message(CURLM_BAD_HANDLE), curl_multi_strerror(CURLM_BAD_HANDLE));
    const Exception e(std::error_code(CURLE_OPERATION_TIMEDOUT, errorCategory()));
    // what() has to be the plain libcurl text for the code, with nothing added around it.
    EXPECT_EQ(std::string(e.what()), curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
}

class EasyTlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            nginx_ = std::make_unique<NginxPeer>();
        } catch (const PeerUnavailable& e) {
            // A skip in SetUp keeps the test body from running, so the tests can use nginx_
            // without checking it for null.
            GTEST_SKIP() << e.what();
        }
    }
    std::unique_ptr<NginxPeer> nginx_;
};

TEST_F(EasyTlsTest, PeerAndHostAreVerified) {
    const struct {
        bool trustTestCa;
        std::string url;
        int code;
    } rows[] = {
        {true, nginx_->tlsUrl("/ok"), CURLE_OK},
        // The system's CA list does not know the test CA.
        {false, nginx_->tlsUrl("/ok"), CURLE_PEER_FAILED_VERIFICATION},
        // The certificate names 127.0.0.1, not localhost.
        {true, "https://localhost:" + std::to_string(nginx_->tlsPort()) + "/ok",
         CURLE_PEER_FAILED_VERIFICATION},
    };
    for (const auto& row : rows) {
        Easy easy;
        if (row.trustTestCa) easy.setCaInfo(nginx_->pki().caCert);
        std::string body;
        easy.setWriteCallback([&](const char* data, std::size_t size) {
            body.append(data, size);
            return size;
        });
        easy.setUrl(row.url);
        const auto result = easy.perform().get();
        // Error codes compare by value and category. A zero in the curl category would differ from
        // the default std::error_code that a successful transfer yields, hence the separate case
        // for CURLE_OK.
        EXPECT_EQ(result, row.code ? std::error_code(row.code, errorCategory()) : std::error_code())
            << row.url;
        if (!row.code) {
            EXPECT_EQ(body, "ok");
        }
    }
}

TEST_F(EasyTlsTest, VerificationSwitchedOffServesAndWarns) {
    const std::string untrustedHost = "https://localhost:" + std::to_string(nginx_->tlsPort()) + "/ok";
    // Each switch turned off adds one expected warning, so the last row, with both off, expects
    // two. The rows with one switch off keep the other check on and still succeed, because only
    // the disabled check would have failed.
    const struct {
        bool trustTestCa;
        bool verifyPeer;
        bool verifyHost;
        std::string url;
        int code;
        int warnings;
    } rows[] = {
        // An unknown issuer: refused while the peer is verified.
        {false, true, true, nginx_->tlsUrl("/ok"), CURLE_PEER_FAILED_VERIFICATION, 0},
        {false, false, true, nginx_->tlsUrl("/ok"), CURLE_OK, 1},
        // A certificate for another name: refused while the host is verified.
        {true, true, true, untrustedHost, CURLE_PEER_FAILED_VERIFICATION, 0},
        {true, true, false, untrustedHost, CURLE_OK, 1},
        {false, false, false, untrustedHost, CURLE_OK, 2},
    };
    for (const auto& row : rows) {
        // A new capture for each row, so that warnings of earlier rows are not counted again.
        orvo::testing::LogCapture log;
        Easy easy;
        if (row.trustTestCa) easy.setCaInfo(nginx_->pki().caCert);
        // Switching on says nothing; every switch off is a warning.
        easy.setSslVerifyPeer(true);
        easy.setSslVerifyHost(true);
        if (!row.verifyPeer) easy.setSslVerifyPeer(false);
        if (!row.verifyHost) easy.setSslVerifyHost(false);
        std::string body;
        easy.setWriteCallback([&](const char* data, std::size_t size) {
            body.append(data, size);
            return size;
        });
        easy.setUrl(row.url);
        EXPECT_EQ(easy.perform().get(),
                  row.code ? std::error_code(row.code, errorCategory()) : std::error_code())
            << row.url << " " << row.verifyPeer << row.verifyHost;
        if (!row.code) {
            EXPECT_EQ(body, "ok");
        }
        int warnings = 0;
        for (const auto& line : log.lines()) {
            // rfind with position 0 matches only at the start of the line, so the word "warning"
            // inside a message of another severity does not count.
            if (line.rfind("warning", 0) == 0 &&
                line.find("verification is switched off") != std::string::npos)
                ++warnings;
        }
        EXPECT_EQ(warnings, row.warnings) << row.url;
    }
}

TEST_F(EasyTlsTest, RedirectProtocolsStopADowngrade) {
    // The peer answers an HTTPS request with a redirect to plain HTTP. A list of "https" alone
    // must refuse that step, while "http,https" allows it.
    const struct {
        const char* protocols;
        int code;
    } rows[] = {{"https", CURLE_UNSUPPORTED_PROTOCOL}, {"http,https", CURLE_OK}};
    for (const auto& row : rows) {
        Easy easy;
        easy.setCaInfo(nginx_->pki().caCert);
        // Without following, the redirect response itself would end the transfer successfully and
        // the protocol list would not be put to use.
        easy.setFollowLocation(true);
        easy.setRedirectProtocols(row.protocols);
        easy.setUrl(nginx_->tlsUrl("/redirect-to-plain"));
        const auto result = easy.perform().get();
        EXPECT_EQ(result, row.code ? std::error_code(row.code, errorCategory()) : std::error_code())
            << row.protocols;
    }
}

}  // namespace
}  // namespace nuvex::curl
