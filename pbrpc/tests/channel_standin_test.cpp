// The channel through the real HTTP client against the platform stand-in:
// every kind of reply the platform and its front proxy give.
#include "netcall/curl_request_factory.h"
#include "netcall/http_error.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "orvo/services/journal/interface/idl/journal.pb.h"
#include "pbrpc/error.h"
#include "pbrpc/stub.h"
#include "testing/error_matchers.h"
#include "testing/platform_standin.h"
#include "utils/errors/pbrpc.h"
#include "utils/exception.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/lexical_cast.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>

namespace nuvex::orvo::pbrpc {
namespace {

using orvo::testing::kDataServicePath;
using orvo::testing::PlatformStandin;
using orvo::testing::StandinReply;
using orvo::testing::ThrowsError;
using ::testing::HasSubstr;
using ::testing::Not;
namespace data = service::data::proto;

using HandlerCall = std::tuple<int, std::string, std::string>;

// The error of a remote category as a core's handler would throw it.
struct RemoteError : std::runtime_error {
    explicit RemoteError(const HandlerCall& c)
        : std::runtime_error(std::get<1>(c) + " " + std::to_string(std::get<0>(c))) {}
};

class ChannelStandinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = std::make_unique<PlatformStandin>(); }
    static void TearDownTestSuite() { standin_.reset(); }
    void SetUp() override {
        standin_->reset();
        factory_.setBaseUrl(standin_->baseUrl());
    }

    ErrorHandler recorder() {
        return [this](int code, const std::string& category, const std::string& message) {
            calls_.emplace_back(code, category, message);
        };
    }

    // Calls getCertificate of a fresh stub, as the core does.
    data::GetCertificateResponse getCertificate(ErrorHandler handler,
                                                std::shared_ptr<IHeaderProvider> provider = nullptr) {
        auto stub = makeStub<data::Data_Stub>(&factory_, provider, std::move(handler));
        data::Void request;
        data::GetCertificateResponse response;
        stub.getCertificate(nullptr, &request, &response, nullptr);
        return response;
    }

    static inline std::unique_ptr<PlatformStandin> standin_;
    http::client::CurlRequestFactory factory_;
    std::vector<HandlerCall> calls_;
};

TEST_F(ChannelStandinTest, ReplyIsParsedIntoTheResponse) {
    // The factory's own path-query gives way to the service path; its base
    // URL stays.
    factory_.setPathQuery("/elsewhere?method=other");
    standin_->setReply(
        kDataServicePath, "getCertificate",
        StandinReply::message(R"({"certificate_base64": "QUJD", "pki_certificate_id": "42"})"));
    auto stub = makeStub<data::Data_Stub>(&factory_, nullptr, recorder());
    data::Void request;
    data::GetCertificateResponse response;
    bool done = false;
    stub.getCertificate(nullptr, &request, &response,
                        google::protobuf::NewCallback(
                            +[](bool* flag) { *flag = true; }, &done));

    EXPECT_TRUE(done);
    EXPECT_EQ(response.certificate_base64(), "QUJD");
    EXPECT_EQ(response.pki_certificate_id(), 42u);
    EXPECT_TRUE(calls_.empty());
    const auto log = standin_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].httpMethod, "POST");
    EXPECT_EQ(log[0].path, kDataServicePath);
    EXPECT_EQ(log[0].query, "method=getCertificate");
    EXPECT_EQ(log[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(log[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(log[0].messageError, std::nullopt);
}

TEST_F(ChannelStandinTest, EmptyReplyIsTheDefaultMessage) {
    standin_->setReply(kDataServicePath, "getCertificate", StandinReply::bytes(""));
    const auto response = getCertificate(recorder());
    EXPECT_FALSE(response.has_certificate_base64());
    EXPECT_FALSE(response.has_pki_certificate_id());
    EXPECT_TRUE(calls_.empty());
}

TEST_F(ChannelStandinTest, HtmlPageOfStatus200IsPbrpc1) {
    standin_->setReply(kDataServicePath, "getCertificate",
                       StandinReply::text("<html><body>502 Bad Gateway</body></html>"));
    auto stub = makeStub<data::Data_Stub>(&factory_, nullptr, recorder());
    data::Void request;
    data::GetCertificateResponse response;
    bool done = false;
    auto* closure = google::protobuf::NewPermanentCallback(
        +[](bool* flag) { *flag = true; }, &done);
    EXPECT_THAT([&] { stub.getCertificate(nullptr, &request, &response, closure); },
                ThrowsError(errorCategory(), Error::InvalidResponse));
    delete closure;
    EXPECT_FALSE(done);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(ChannelStandinTest, FailedRepliesReachTheHandler) {
    struct Row {
        const char* name;
        StandinReply reply;
        std::optional<HandlerCall> call;  // what the handler receives, if it is called
        int status;                       // of the "http" failure rethrown after it
    };
    const Row rows[] = {
        {"triple without message", StandinReply::error(11, "pbconvert"), HandlerCall{11, "pbconvert", ""},
         500},
        {"triple with message and status",
         StandinReply::error(3, "service.journal", "mongodb connection error").withStatus(400),
         HandlerCall{3, "service.journal", "mongodb connection error"}, 400},
        {"negative code, UTF-8 message", StandinReply::error(-2, "service.data", "Доступ запрещен"),
         HandlerCall{-2, "service.data", "Доступ запрещен"}, 500},
        {"X-Uri alone", StandinReply{}.withStatus(502).withHeader("X-Uri", "/upstream/data"),
         HandlerCall{502, "nginx", "/upstream/data"}, 502},
        {"triple wins over X-Uri", StandinReply::error(4, "service.data").withHeader("X-Uri", "/u"),
         HandlerCall{4, "service.data", ""}, 500},
        {"code without category, X-Uri",
         StandinReply{}.withStatus(504).withHeader("X-ORVO-Error-Code", "4").withHeader("X-Uri", "/u"),
         HandlerCall{504, "nginx", "/u"}, 504},
        {"neither", StandinReply::text("busy").withStatus(503), std::nullopt, 503},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        calls_.clear();
        standin_->setReply(kDataServicePath, "getCertificate", row.reply);
        try {
            getCertificate(recorder());
            ADD_FAILURE() << "no throw";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), std::error_code(row.status, http::client::httpErrorCategory()));
            const std::string* url = specificErrorMessage(e);
            ASSERT_NE(url, nullptr);
            EXPECT_EQ(*url, standin_->baseUrl() + std::string(kDataServicePath) + "?method=getCertificate");
        }
        if (row.call) {
            ASSERT_EQ(calls_.size(), 1u);
            EXPECT_EQ(calls_[0], *row.call);
        } else {
            EXPECT_TRUE(calls_.empty());
        }
    }
}

TEST_F(ChannelStandinTest, HandlerExceptionReplacesTheFailure) {
    standin_->setReply(kDataServicePath, "getCertificate", StandinReply::error(2, "service.data", "нет"));
    EXPECT_THROW(getCertificate([](int code, const std::string& category, const std::string& message) {
                     throw RemoteError({code, category, message});
                 }),
                 RemoteError);
    // Without a handler the "http" failure comes back as it is.
    EXPECT_THAT([&] { getCertificate({}); }, ThrowsError(http::client::httpErrorCategory(), 500));
}

TEST_F(ChannelStandinTest, CodeHeaderThatIsNoIntegerIsAConversionError) {
    for (const char* code : {"11a", "eleven", "0x10", "4294967296", "1.5"}) {
        SCOPED_TRACE(code);
        standin_->setReply(kDataServicePath, "getCertificate", StandinReply::error(code, "pbconvert"));
        EXPECT_THROW(getCertificate(recorder()), boost::bad_lexical_cast);
        EXPECT_TRUE(calls_.empty());
    }
}

TEST_F(ChannelStandinTest, HeaderProviderSendsAuthorization) {
    struct Provider final : IHeaderProvider {
        std::string authorization() const override { return "Bearer t0ken"; }
    };
    getCertificate(recorder(), std::make_shared<Provider>());
    const auto log = standin_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("Authorization"), "Bearer t0ken");
    // The empty value only switches the transport's "100 Continue" wait off.
    EXPECT_EQ(log[0].header("Expect"), std::nullopt);
}

TEST_F(ChannelStandinTest, FailureDetailsNameNoCredentials) {
    // A status failure of the stand-in and a refused connection, both through
    // a base URL that carries user and password.
    const std::string hostPort = standin_->baseUrl().substr(std::string("http://").size());
    struct Row {
        std::string baseUrl;
        const char* category;
    };
    const Row rows[] = {
        {"http://alice:s3cret@" + hostPort, "http"},
        {"http://alice:s3cret@127.0.0.1:1", "curl"},
    };
    standin_->setReply(kDataServicePath, "getCertificate", StandinReply{}.withStatus(404));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.baseUrl);
        calls_.clear();
        factory_.setBaseUrl(row.baseUrl);
        try {
            getCertificate(recorder());
            ADD_FAILURE() << "no throw";
        } catch (const std::system_error& e) {
            EXPECT_STREQ(e.code().category().name(), row.category);
            EXPECT_THAT(e.what(), Not(HasSubstr("s3cret")));
            const auto* info = dynamic_cast<const boost::exception*>(&e);
            ASSERT_NE(info, nullptr);
            const std::string* url = specificErrorMessage(*info);
            ASSERT_NE(url, nullptr);
            EXPECT_THAT(*url, Not(HasSubstr("alice")));
            EXPECT_THAT(*url, HasSubstr("/nuvex/orvo/service/data/proto/Data?method=getCertificate"));
            EXPECT_THAT(boost::diagnostic_information(e), Not(HasSubstr("s3cret")));
        }
        EXPECT_TRUE(calls_.empty());
    }
}

TEST_F(ChannelStandinTest, AsyncCallsHoldNoThreadAndFailLikeBlockingOnes) {
    // One thread drives every call: a call that waits for the platform must
    // not keep it from the others.
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    std::thread driver([&] { io.run(); });
    http::client::CurlRequestFactory factory(io);
    factory.setBaseUrl(standin_->baseUrl());
    standin_->setReply(
        kDataServicePath, "getCertificate",
        StandinReply::message(R"({"certificate_base64": "QUJD"})").withDelay(std::chrono::milliseconds(800)));
    standin_->setReply(orvo::testing::kJournalServicePath, "writeToJournal",
                       StandinReply::error(3, "service.journal", "down"));

    auto call = [&](const google::protobuf::MethodDescriptor* method,
                    const google::protobuf::Message& request, google::protobuf::Message* response) {
        auto result = std::make_shared<std::promise<std::exception_ptr>>();
        Channel channel(&factory, nullptr, recorder());
        channel.setPath(servicePath(method->service()->full_name()));
        channel.asyncCallMethod(method, request, response,
                                [result](const std::exception_ptr& failure) { result->set_value(failure); });
        return result->get_future();
    };
    data::Void none;
    data::GetCertificateResponse certificate;
    auto slow = call(data::Data::descriptor()->FindMethodByName("getCertificate"), none, &certificate);
    service::journal::proto::WriteToJournalRequest record;
    service::journal::proto::Void written;
    auto failed = call(service::journal::proto::Journal::descriptor()->FindMethodByName("writeToJournal"),
                       record, &written);

    ASSERT_EQ(failed.wait_for(std::chrono::milliseconds(600)), std::future_status::ready)
        << "the second call waited for the first";
    EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_THAT([&] { std::rethrow_exception(failed.get()); },
                ThrowsError(http::client::httpErrorCategory(), 500));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0], HandlerCall(3, "service.journal", "down"));
    EXPECT_EQ(slow.get(), nullptr);
    EXPECT_EQ(certificate.certificate_base64(), "QUJD");

    work.reset();
    driver.join();
}

}  // namespace
}  // namespace nuvex::orvo::pbrpc
