// What the stand-in keeps for persons (certificates, keys of its PKI,
// workflow versions) and the faults a test injects into a method.
#include "orvo/services/crypto/interface/idl/crypto.pb.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "orvo/services/monit/interface/idl/monit.pb.h"
#include "softcsp/testing/test_pki.h"
#include "testing/peer.h"
#include "testing/platform_standin.h"
#include "testing/temp_dir.h"
#include "utils/base64.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace nuvex::orvo::testing {
namespace {

using softcsp::testing::pkiFile;
using namespace std::chrono_literals;
namespace data = service::data::proto;
namespace crypto = service::crypto::proto;
namespace monit = service::monit::proto;

// Links the user added in SetUp to the person that the tests describe with setPerson(), so that
// the token of the one leads to the data of the other.
constexpr char kPersonId[] = "0b9a6f5e-3c1d-4e2f-8a7b-112233445566";

class PkiStandinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = std::make_unique<PlatformStandin>(); }
    static void TearDownTestSuite() { standin_.reset(); }
    void SetUp() override {
        standin_->reset();
        StandinUser user;
        user.name = "ivanov";
        user.password = "secret";
        user.personId = kPersonId;
        standin_->addUser(user);
        const HttpReply login =
            httpRequest(standin_->port(), "POST", "/auth/new", "",
                        {{"Authorization", "Basic " + toBase64(std::string_view("ivanov:secret"))}});
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // token.
        ASSERT_EQ(login.status, 200u);
        token_ = login.body;
    }

    // The method name travels in the query and the serialized message is the body. Leaving out the
    // token, or passing {} to reach the timeout argument, uses the one from SetUp; a bearer header
    // is sent in either case.
    HttpReply call(std::string_view path, std::string_view method, const google::protobuf::Message& request,
                   std::optional<std::string> token = {}, std::chrono::milliseconds timeout = 30s) {
        HttpHeaders headers{{"Content-Type", "application/octet-stream"}};
        headers.emplace_back("Authorization", "Bearer " + token.value_or(token_));
        return httpRequest(standin_->port(), "POST", std::string(path) + "?method=" + std::string(method),
                           request.SerializeAsString(), headers, timeout);
    }

    // Uses EXPECT and not ASSERT because fatal assertions need a function that returns void. After
    // a bad status or an unreadable body the test is marked failed but goes on with whatever was
    // parsed, so replies meant to fail should be checked through call() alone.
    template <class Response>
    Response parsed(const HttpReply& reply) {
        EXPECT_EQ(reply.status, 200u) << reply.body;
        Response response;
        EXPECT_TRUE(response.ParseFromString(reply.body));
        return response;
    }

    static inline std::unique_ptr<PlatformStandin> standin_;
    std::string token_;
};

TEST_F(PkiStandinTest, TheCallersCertificateAndItsVerification) {
    // No person has been set yet, so the call succeeds and the certificate field is simply absent.
    const data::Void none;
    EXPECT_FALSE(parsed<data::GetCertificateResponse>(call(kDataServicePath, "getCertificate", none))
                     .has_certificate_base64());

    const auto der = pkiFile("user256.cer");
    // The two empty fields take the person's key and certificate as PEM text; reading a
    // certificate does not need them, while the signing test fills them in.
    standin_->setPerson({kPersonId, der, 12, std::nullopt, std::nullopt});
    const auto certificate =
        parsed<data::GetCertificateResponse>(call(kDataServicePath, "getCertificate", none));
    EXPECT_EQ(certificate.certificate_base64(), toBase64(der));
    EXPECT_EQ(certificate.pki_certificate_id(), 12u);
    // Nobody's token: nothing kept.
    EXPECT_FALSE(
        parsed<data::GetCertificateResponse>(call(kDataServicePath, "getCertificate", none, "not-a-token"))
            .has_certificate_base64());

    crypto::VerifyCertificateRequest verify;
    verify.set_cert_base64(toBase64(der));
    EXPECT_TRUE(
        parsed<crypto::VerifyCertificateResponse>(call(kCryptoServicePath, "verifyCertificate", verify))
            .valid());
    // The verdict is kept per certificate, given here as the same DER bytes whose base64 form the
    // request carries, so the unchanged request now gets the opposite answer.
    standin_->setCertificateValid(der, false);
    EXPECT_FALSE(
        parsed<crypto::VerifyCertificateResponse>(call(kCryptoServicePath, "verifyCertificate", verify))
            .valid());

    // Order matters: the checks below expect "licence" at index 1, as it is listed here.
    standin_->setWorkflowVersions({{"permit", "2.0"}, {"licence", "1.4"}});
    const auto versions = parsed<monit::GetAllWorkflowVersionsResponse>(
        call(kMonitServicePath, "getAllWorkflowVersions", monit::Void()));
    ASSERT_EQ(versions.workflow_versions_size(), 2);
    EXPECT_EQ(versions.workflow_versions(1).workflow_type(), "licence");
    EXPECT_EQ(versions.workflow_versions(1).workflow_version(), "1.4");
    // A reply set by the test wins over the built-in one.
    standin_->setReply(kMonitServicePath, "getAllWorkflowVersions", StandinReply::message("{}"));
    EXPECT_EQ(parsed<monit::GetAllWorkflowVersionsResponse>(
                  call(kMonitServicePath, "getAllWorkflowVersions", monit::Void()))
                  .workflow_versions_size(),
              0);
}

TEST_F(PkiStandinTest, SignsWithThePersonsKeyAndTheSignatureVerifies) {
    crypto::SignCmsRequest request;
    request.set_data("document");
    // Not detached means that the document is carried inside the signature, so openssl can print
    // it below without being given the content separately.
    request.set_detached(false);
    // With the signer's certificate inside the message, openssl needs only the root and the CA
    // certificate to check the chain.
    request.set_include_certificate(true);
    request.set_cms_format(crypto::SignCmsRequest::CADES_BES);
    // The person has no key yet, so signing fails with the error headers of the crypto service.
    const HttpReply refused = call(kCryptoServicePath, "signCms", request);
    EXPECT_EQ(refused.status, 500u);
    EXPECT_EQ(refused.header("X-ORVO-Error-Category"), "service.crypto");
    // An unknown token is refused here, whereas getCertificate answers it with an empty message.
    EXPECT_EQ(call(kCryptoServicePath, "signCms", request, "not-a-token").status, 401u);

    const auto pem = [](const char* file) {
        const auto bytes = pkiFile(file);
        return std::string(bytes.begin(), bytes.end());
    };
    standin_->setPerson({kPersonId, pkiFile("user256.cer"), 12, pem("user256.key"), pem("user256.pem")});
    const auto signature =
        parsed<crypto::SignCmsResponse>(call(kCryptoServicePath, "signCms", request)).signature();
    ASSERT_FALSE(signature.empty());

    TempDir dir;
    softcsp::testing::writeBinary(dir.path() / "message.p7s", {signature.begin(), signature.end()});
    // The -CAfile option takes a single file, so the root and the CA certificate are joined into
    // one PEM file.
    auto trusted = pkiFile("root.pem");
    const auto ca = pkiFile("ca.pem");
    trusted.insert(trusted.end(), ca.begin(), ca.end());
    softcsp::testing::writeBinary(dir.path() / "trusted.pem", trusted);
    // Checks the signature with a separate program. It needs an openssl that can load the gost
    // engine; "-purpose any" lifts the default demand that the certificate be meant for S/MIME.
    const PeerResult verified = runPeer({"openssl", "cms", "-engine", "gost", "-verify", "-binary", "-inform",
                                         "DER", "-in", (dir.path() / "message.p7s").string(), "-CAfile",
                                         (dir.path() / "trusted.pem").string(), "-purpose", "any"});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_EQ(verified.out, "document");
}

TEST_F(PkiStandinTest, FaultsComeBeforeEveryAnswerAndEndWhenToldTo) {
    const data::Void none;
    // Every fault made here ends after one call unless the test changes "times".
    const auto fault = [](StandinFault::Kind kind) {
        StandinFault f;
        f.kind = kind;
        f.times = 1;
        return f;
    };

    StandinFault slow = fault(StandinFault::Kind::Delay);
    slow.delay = 2s;
    standin_->setFault(kDataServicePath, "getCertificate", slow);
    // The client waits 300 ms and the reply is held for 2 s, so the client gives up first.
    EXPECT_ANY_THROW(call(kDataServicePath, "getCertificate", none, {}, 300ms));

    standin_->setFault(kDataServicePath, "getCertificate", fault(StandinFault::Kind::Malformed));
    const HttpReply malformed = call(kDataServicePath, "getCertificate", none);
    EXPECT_EQ(malformed.status, 200u);
    // The status is still 200, so the damage shows only when the body is parsed.
    EXPECT_FALSE(data::GetCertificateResponse().ParseFromString(malformed.body));

    StandinFault unknown = fault(StandinFault::Kind::UnknownCategory);
    unknown.category = "service.nobody";
    standin_->setFault(kDataServicePath, "getCertificate", unknown);
    const HttpReply failed = call(kDataServicePath, "getCertificate", none);
    EXPECT_EQ(failed.status, 500u);
    EXPECT_EQ(failed.header("X-ORVO-Error-Category"), "service.nobody");

    standin_->setFault(kDataServicePath, "getCertificate", fault(StandinFault::Kind::Reset));
    // The connection is dropped without an HTTP reply, so the client throws and there is no status
    // to look at.
    EXPECT_ANY_THROW(call(kDataServicePath, "getCertificate", none));

    // Each was set for one call; without "times" a fault stays until dropped.
    EXPECT_EQ(call(kDataServicePath, "getCertificate", none).status, 200u);
    StandinFault always = fault(StandinFault::Kind::Malformed);
    always.times.reset();
    standin_->setFault(kDataServicePath, "getCertificate", always);
    // Two normal empty replies would be equal as well, so the next check, that the body is not
    // empty, is what shows the fault still at work.
    EXPECT_EQ(call(kDataServicePath, "getCertificate", none).body,
              call(kDataServicePath, "getCertificate", none).body);
    EXPECT_FALSE(call(kDataServicePath, "getCertificate", none).body.empty());
    // Passing nullopt removes the fault, and the empty body of a person without a certificate
    // comes back.
    standin_->setFault(kDataServicePath, "getCertificate", std::nullopt);
    EXPECT_TRUE(call(kDataServicePath, "getCertificate", none).body.empty());

    // With "every" only each third call is faulted, twice here.
    StandinFault third = fault(StandinFault::Kind::UnknownCategory);
    third.every = 3;
    third.times = 2;
    standin_->setFault(kDataServicePath, "getCertificate", third);
    std::vector<unsigned> statuses;
    // Calls 3 and 6 are faulted. Call 9 would be the next one due, but the two allowed times are
    // used up, so it gets 200. The calls let through in between do not count against "times".
    for (int i = 0; i < 9; ++i) statuses.push_back(call(kDataServicePath, "getCertificate", none).status);
    EXPECT_EQ(statuses, (std::vector<unsigned>{200, 200, 500, 200, 200, 500, 200, 200, 200}));

    // A misspelt method is rejected when the fault is set, so a test cannot go on believing that a
    // fault is in place.
    EXPECT_THROW(standin_->setFault(kDataServicePath, "noSuchMethod", always), std::runtime_error);
}

}  // namespace
}  // namespace nuvex::orvo::testing
