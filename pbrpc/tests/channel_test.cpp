// The channel over a scripted request: what it puts into each request and
// how it treats failures that a live server cannot easily produce. The
// exchanges with a real server are in channel_standin_test.cpp.
#include "pbrpc/channel.h"

#include "netcall/http_error.h"
#include "orvo/services/crypto/interface/idl/crypto.pb.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "orvo/services/journal/interface/idl/journal.pb.h"
#include "orvo/services/monit/interface/idl/monit.pb.h"
#include "orvo/services/workflow/interface/idl/workflow.pb.h"
#include "pbrpc/error.h"
#include "pbrpc/stub.h"
#include "testing/error_matchers.h"
#include "utils/exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace nuvex::orvo::pbrpc {
namespace {

using http::client::IRequest;
using ::testing::HasSubstr;
using ::testing::Not;
namespace data = service::data::proto;
namespace journal = service::journal::proto;

// What a scripted request answers, and what it saw.
struct Script {
    int status = 200;
    std::string body;
    IRequest::Headers finalHeaders;
    bool throwNonSystem = false;

    std::string pathQuery;
    std::string requestBody;
    IRequest::Headers requestHeaders;
    bool secureClearRequestHeaders = false;
    int posts = 0;
};

class ScriptedRequest final : public IRequest {
public:
    ScriptedRequest(Script& script, std::string baseUrl) : script_(script), baseUrl_(std::move(baseUrl)) {}

    void setFullUrl(const std::string&) override { ADD_FAILURE() << "setFullUrl"; }
    void setBaseUrl(std::string baseUrl) override { baseUrl_ = std::move(baseUrl); }
    void setPathQuery(std::string pathQuery) override { pathQuery_ = std::move(pathQuery); }
    void setSettings(const std::shared_ptr<http::client::ISettings>&) override {}
    void setRequestBody(std::istream& body, std::uint32_t) override { setRequestBody(body); }
    void setRequestBody(std::istream& body) override { requestBody_ = &body; }
    void setResponseBody(std::ostream& body) override { responseBody_ = &body; }
    void setBasicAuth(const std::string&, const std::string&) override {}
    Headers& requestHeaders() override { return requestHeaders_; }
    const Headers& responseHeaders() const override { return script_.finalHeaders; }
    const Headers& finalResponseHeaders() const override { return script_.finalHeaders; }
    void setProgressCallback(ProgressCallback) override {}
    void setVerbose(bool) override {}
    void setCookieFile(const std::filesystem::path&) override {}
    void setCookieJar(const std::filesystem::path&) override {}
    void setSecureClear(bool) override {}
    void setSecureClearRequestHeaders(bool on) override { secureClear_ = secureClear_ || on; }
    void setSecureClearResponseHeaders(bool) override {}

    int post() override { return perform(Post); }
    int get() override { return perform(Get); }
    int head() override { return perform(Head); }
    int del() override { return perform(Delete); }
    int put() override { return perform(Put); }
    int perform(Method method) override {
        EXPECT_EQ(method, Post);
        ++script_.posts;
        script_.pathQuery = pathQuery_;
        script_.requestHeaders = requestHeaders_;
        script_.secureClearRequestHeaders = secureClear_;
        if (requestBody_) {
            requestBody_->seekg(0);
            script_.requestBody.assign(std::istreambuf_iterator<char>(*requestBody_), {});
        }
        if (script_.throwNonSystem) throw std::logic_error("not a system error");
        if (responseBody_) *responseBody_ << script_.body;
        if (http::client::isHttpErrorStatus(script_.status)) {
            ORVO_THROW(Exception(script_.status, http::client::httpErrorCategory())
                       << SpecificErrorMessage(fullUrl()));
        }
        return script_.status;
    }
    void asyncPerform(Method, Completion) override { ADD_FAILURE() << "asyncPerform"; }
    void interrupt(bool) override {}
    std::string fullUrl() const override { return baseUrl_ + pathQuery_; }

private:
    Script& script_;
    std::string baseUrl_;
    std::string pathQuery_ = "/factory/default?x=1";
    Headers requestHeaders_;
    std::istream* requestBody_ = nullptr;
    std::ostream* responseBody_ = nullptr;
    bool secureClear_ = false;
};

class ScriptedFactory final : public http::client::IRequestFactory {
public:
    explicit ScriptedFactory(std::string baseUrl = "https://platform.test:8443")
        : baseUrl_(std::move(baseUrl)) {}
    std::shared_ptr<IRequest> create() const override {
        return std::make_shared<ScriptedRequest>(script, baseUrl_);
    }
    mutable Script script;

private:
    std::string baseUrl_;
};

class FixedAuthorization final : public IHeaderProvider {
public:
    std::string authorization() const override { return "Bearer secret-token"; }
};

TEST(StubTest, ServicePathIsTheFullNameWithSlashes) {
    ScriptedFactory factory;
    auto check = [&](auto stub, const char* path) {
        EXPECT_EQ(static_cast<Channel*>(stub.channel())->path(), path);
    };
    check(makeStub<data::Data_Stub>(&factory, nullptr, {}), "/nuvex/orvo/service/data/proto/Data");
    check(makeStub<service::workflow::proto::Workflow_Stub>(&factory, nullptr, {}),
          "/nuvex/orvo/service/workflow/proto/Workflow");
    check(makeStub<service::crypto::proto::Crypto_Stub>(&factory, nullptr, {}),
          "/nuvex/orvo/service/crypto/proto/Crypto");
    check(makeStub<service::monit::proto::Monit_Stub>(&factory, nullptr, {}),
          "/nuvex/orvo/service/monit/proto/Monit");
    check(makeStub<journal::Journal_Stub>(&factory, nullptr, {}),
          "/nuvex/orvo/service/journal/proto/Journal");
}

TEST(ChannelTest, PostsTheBinaryMessageToTheServicePathAndMethod) {
    ScriptedFactory factory;
    data::GetCertificateResponse reply;
    reply.set_certificate_base64("QUJD");
    factory.script.body = reply.SerializeAsString();
    auto stub = makeStub<data::Data_Stub>(&factory, nullptr, {});

    journal::WriteToJournalRequest record;
    record.set_description("x");
    journal::Void none;
    auto journalStub = makeStub<journal::Journal_Stub>(&factory, nullptr, {});
    journalStub.writeToJournal(nullptr, &record, &none, nullptr);
    EXPECT_EQ(factory.script.pathQuery, "/nuvex/orvo/service/journal/proto/Journal?method=writeToJournal");
    EXPECT_EQ(factory.script.requestBody, record.SerializeAsString());
    ASSERT_EQ(factory.script.requestHeaders.count("content-type"), 1u);
    EXPECT_EQ(factory.script.requestHeaders.find("Content-Type")->second, "application/octet-stream");
    // Without a header provider no credential header is added and nothing
    // asks for wiping.
    EXPECT_EQ(factory.script.requestHeaders.count("Authorization"), 0u);
    EXPECT_FALSE(factory.script.secureClearRequestHeaders);

    data::Void request;
    data::GetCertificateResponse response;
    bool done = false;
    auto closure = google::protobuf::NewCallback(
        +[](bool* flag) { *flag = true; }, &done);
    stub.getCertificate(nullptr, &request, &response, closure);
    EXPECT_TRUE(done);
    EXPECT_EQ(response.certificate_base64(), "QUJD");
    EXPECT_EQ(factory.script.pathQuery, "/nuvex/orvo/service/data/proto/Data?method=getCertificate");
    EXPECT_EQ(factory.script.posts, 2);
}

TEST(ChannelTest, HeaderProviderGivesAuthorizationInWipedHeaders) {
    ScriptedFactory factory;
    auto stub = makeStub<data::Data_Stub>(&factory, std::make_shared<FixedAuthorization>(), {});
    data::Void request;
    data::GetCertificateResponse response;
    stub.getCertificate(nullptr, &request, &response, nullptr);

    const auto& headers = factory.script.requestHeaders;
    ASSERT_EQ(headers.count("authorization"), 1u);
    EXPECT_EQ(headers.find("Authorization")->second, "Bearer secret-token");
    ASSERT_EQ(headers.count("Expect"), 1u);
    EXPECT_EQ(headers.find("Expect")->second, "");
    EXPECT_TRUE(factory.script.secureClearRequestHeaders);
}

TEST(ChannelTest, FailureDetailLosesUserAndPassword) {
    ScriptedFactory factory("https://alice:s3cret@platform.test:8443");
    factory.script.status = 404;
    auto stub = makeStub<data::Data_Stub>(&factory, nullptr, {});
    data::Void request;
    data::GetCertificateResponse response;
    try {
        stub.getCertificate(nullptr, &request, &response, nullptr);
        FAIL() << "no throw";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), std::error_code(404, http::client::httpErrorCategory()));
        const std::string* detail = specificErrorMessage(e);
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(*detail,
                  "https://platform.test:8443/nuvex/orvo/service/data/proto/Data?method=getCertificate");
    }
}

TEST(ChannelTest, OtherExceptionsPassUntouchedWithoutHandlerCall) {
    ScriptedFactory factory;
    factory.script.throwNonSystem = true;
    factory.script.finalHeaders.emplace("X-ORVO-Error-Code", "1");
    factory.script.finalHeaders.emplace("X-ORVO-Error-Category", "service.data");
    int calls = 0;
    auto stub = makeStub<data::Data_Stub>(&factory, nullptr,
                                          [&](int, const std::string&, const std::string&) { ++calls; });
    data::Void request;
    data::GetCertificateResponse response;
    EXPECT_THROW(stub.getCertificate(nullptr, &request, &response, nullptr), std::logic_error);
    EXPECT_EQ(calls, 0);
}

TEST(ErrorCategoryTest, NamesAndTexts) {
    EXPECT_STREQ(errorCategory().name(), "pbrpc");
    EXPECT_EQ(errorCategory().message(1), "invalid response, can not parse");
    EXPECT_EQ(std::error_code(Error::InvalidResponse), std::error_code(1, errorCategory()));
    EXPECT_STREQ(nginx::errorCategory().name(), "nginx");
    for (int code : {0, 1, 404, 502, -3}) EXPECT_EQ(nginx::errorCategory().message(code), "Nginx error");
}

}  // namespace
}  // namespace nuvex::orvo::pbrpc
