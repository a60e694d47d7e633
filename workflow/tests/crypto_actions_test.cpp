// The crypto actions over the software GOST provider and the test PKI, with
// the openssl command, gost12sum and md5sum as the independent peers and the
// platform stand-in as the journal.
#include "workflow/crypto_actions.h"

#include "test_keys.h"
#include "test_runtime.h"

#include "abstract_workflow/runtime.h"
#include "crypto/certificate.h"
#include "crypto/error.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "journal_client/journal_client.h"
#include "softcsp/containers.h"
#include "softcsp/store.h"
#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "testing/log_capture.h"
#include "testing/peer.h"
#include "testing/platform_standin.h"
#include "testing/temp_dir.h"
#include "utils/errors/workflow.h"
#include "utils/system_category.h"
#include "utils/thread_pool.h"
#include "xml_crypto/error.h"
#include "xml_crypto/sign.h"
#include "xml_document/document.h"
#include "xmldsig/constants.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/json.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

namespace nuvex::orvo::workflow::test::crypto_actions_test {
namespace {

namespace pki = softcsp::testing;
using orvo::testing::ThrowsError;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

const char kProviderName[] = "Tarvik Cryptographic Service Provider";
// The prefix bound to this namespace in smevRequest() is arbitrary. The actions are given the
// namespace itself through "ns", and the moved-signature check below searches by it, so the
// request text and the lookups must share this one constant.
const char kSmevNs[] = "urn://x-artefacts-smev-gov-ru/services/message-exchange/types/1.1";

// Fixed HTTP settings for the journal client that SetUp builds. Three getters return references to
// optionals, so the values live in fields of that exact type; returning a temporary there would
// leave the caller with a dangling reference.
class HttpSettings final : public http::client::ISettings {
public:
    const std::optional<std::int64_t>& connectTimeout() const override { return connectTimeout_; }
    const std::optional<std::int64_t>& timeout() const override { return timeout_; }
    bool keepAlive() const override { return true; }
    const http::client::IProxySettings* proxy() const override { return nullptr; }
    const std::optional<std::string>& userAgent() const override { return userAgent_; }
    bool verbose() const override { return false; }

private:
    std::optional<std::int64_t> connectTimeout_ = 5;
    std::optional<std::int64_t> timeout_ = 10;
    std::optional<std::string> userAgent_ = "orvo-crypto-actions-test";
};

std::shared_ptr<xml::Document> parse(const std::string& text) {
    return std::make_shared<xml::Document>(text.data(), text.size());
}

// Tests tamper with a document as text: they print it, replace a fragment and parse the result
// again. The same text also serves to compare a document before and after a refused signing.
std::string print(const std::shared_ptr<xml::Document>& document) {
    auto bytes = document->toBytes(0, false);
    return std::string(bytes.begin(), bytes.end());
}

// The string_view stops at the end of the literal, so no terminating zero gets into the data:
// bytes("a") is a vector of exactly one byte, which matters for hashes and signatures.
std::vector<char> bytes(std::string_view text) {
    return std::vector<char>(text.begin(), text.end());
}

std::string hex(const std::vector<char>& data) {
    return pki::toHex(data);
}

// The output of a peer, which must succeed.
std::string peer(const std::string& command) {
    auto result = orvo::testing::runShell(command);
    // This is an EXPECT because ASSERT macros need a function returning void. A failed command
    // therefore marks the test as failed, with the command and its output in the message, and the
    // caller goes on with whatever was printed.
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.out;
    return result.out;
}

// Single quotes keep spaces and other shell characters in a path literal. The path itself must not
// contain a single quote, as that would end the quoting early.
std::string quote(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// The first word of what gost12sum or md5sum print.
std::string digestOf(const std::string& command) {
    auto out = peer(command);
    // The checksum tools print the digest, a space and then the file name. If there is no space,
    // find() gives npos and the whole output is returned, so the comparison fails and shows what
    // the tool said.
    return out.substr(0, out.find(' '));
}

// One journal entry as the tests compare it. A field absent from the reply keeps its default, and
// -1 keeps a missing code distinct from 0, which is a real code in the table of signing failures.
struct Record {
    std::string severity;
    std::int64_t code = -1;
    std::string description;
    std::string personId;
};

// The journal and its peers are shared by the suite; every test gets a
// run-time of its own, started, with one workflow of type "t".
class CryptoActionsTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The shared objects are held by plain pointers
    // so that they end in TearDownTestSuite, not during the destruction of statics after main. The
    // users imported here include those that open() is later asked for.
    static void SetUpTestSuite() {
        root_ = new pki::ScopedRoot;
        importTestKeys({"user256", "user512", "user2001", "expired", "signonly", "keyperiod", "stranger"});
        provider_ = new crypto::ProviderPtr(crypto::CapiProvider::create());
        standin_ = new orvo::testing::PlatformStandin;
    }
    static void TearDownTestSuite() {
        // The reverse of the order of creation: the provider is released while the root object and
        // the keys imported after it are still in place.
        delete standin_;
        delete provider_;
        delete root_;
    }

    void SetUp() override {
        standin_->reset();
        // The stream is a temporary, destroyed at the semicolon. The file is thus flushed and
        // closed before loadWorkflow() opens it; a named stream would still be holding the text in
        // its buffer.
        std::ofstream(dir_ / "t.xml")
            << R"(<wf><document_data/><states initial="s"><state id="s"><on_enter/></state></states></wf>)";
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null workflow_.
        ASSERT_TRUE(runtime_.loadWorkflow(dir_ / "t.xml"));
        runtime_.start();
        workflow_ = runtime_.createWorkflow("t");
        context_.workflow = workflow_;
        auto& environment = runtime_.environment();
        environment.setCryptoProvider(*provider_);
        // The address is set on the factory and the fixture keeps that factory, so a test can
        // point the existing journal client somewhere else later without building a new one.
        factory_->setBaseUrl(standin_->baseUrl());
        environment.setJournalClient(std::make_shared<journal::JournalClient>(
            journal::proto::LOCALSERVICE, factory_, std::make_shared<HttpSettings>(),
            [](int code, const std::string& category, const std::string& message) {
                // An error handed to this callback becomes an exception that carries the category,
                // code and message. Signing has to go on in spite of it, which the test with the
                // journal down relies on.
                throw std::runtime_error(category + " " + std::to_string(code) + ": " + message);
            }));
    }

    // Builds a new certificate object and a new key at each call, so tests share no key state. The
    // container name is derived from the user: "user256" gives "container-user256".
    static crypto::PrivateKeyPtr open(const std::string& user) {
        auto cert = crypto::createCapiCert(pki::pkiFile(user + ".cer"));
        cert->setPrivateKeyInfo("container-" + user, kProviderName, 2, 1);
        return (*provider_)->getPrivateKey(cert, "1234", 4);
    }
    static crypto::PrivateKeyFactory keyOf(const std::string& user) {
        // The name is captured by value, so the factory stays usable after the caller's string is
        // gone. The key is opened when the factory is called, that is, during the action and not
        // while its arguments are prepared.
        return [user] { return open(user); };
    }

    // One run of action A with the given arguments in the test's context.
    template <template <class> class A>
    std::any run(std::initializer_list<std::pair<const char*, std::any>> arguments) {
        // A new action for each run, so an argument left out is really unset and cannot linger
        // from an earlier run. Exceptions from execute() pass straight to the test. The std::any
        // keeps the exact type it was given, hence the std::string(...) around text: a bare
        // literal would be stored as a const char*.
        A<Traits> action;
        for (const auto& [name, value] : arguments)
            action.setArgument(name, abstract_workflow::bindLiteral<Traits>(value));
        return action.execute(context_);
    }
    // T comes first so that callers can write get<Result, Action>. The cast needs the exact type
    // stored by the action; a different one throws std::bad_any_cast and fails the test.
    template <class T, template <class> class A>
    T get(std::initializer_list<std::pair<const char*, std::any>> arguments) {
        return std::any_cast<T>(run<A>(arguments));
    }

    static std::vector<Record> journal() {
        auto reply = orvo::testing::httpRequest(standin_->port(), "GET", "/__control/journal");
        std::vector<Record> records;
        const auto log = boost::json::parse(reply.body);
        for (const auto& item : log.at("records").as_array()) {
            const auto& o = item.as_object();
            Record r;
            if (auto* v = o.if_contains("severity")) r.severity = v->as_string().c_str();
            // to_number() accepts a signed, unsigned or floating JSON number as long as the value
            // converts exactly, so the test doesn't depend on how the parser classed it.
            if (auto* v = o.if_contains("code")) r.code = v->to_number<std::int64_t>();
            if (auto* v = o.if_contains("description")) r.description = v->as_string().c_str();
            if (auto* v = o.if_contains("person_id")) r.personId = v->as_string().c_str();
            EXPECT_EQ(o.at("category").as_string(), "CRYPTO");
            records.push_back(std::move(r));
        }
        return records;
    }
    // The ending that the actions add to their journal descriptions for this test's workflow. The
    // type is the literal "t" because SetUp creates the workflow from t.xml. When the workflow
    // data has a certificate id, a further part follows it.
    std::string identity() const {
        return ". workflow_id = " + boost::uuids::to_string(workflow_->id()) + ", workflow_type = t";
    }

    static inline pki::ScopedRoot* root_ = nullptr;
    static inline crypto::ProviderPtr* provider_ = nullptr;
    static inline orvo::testing::PlatformStandin* standin_ = nullptr;

    // Members are destroyed in reverse order, so the context and the workflow go first, then the
    // run-time, and the directory with the workflow files last. Keep dir_ ahead of runtime_.
    orvo::testing::TempDir dir_;
    std::shared_ptr<http::client::CurlRequestFactory> factory_ =
        std::make_shared<http::client::CurlRequestFactory>();
    TestRuntime runtime_;
    FlowPtr workflow_;
    Context context_;
};

// Key providers.

TEST_F(CryptoActionsTest, KeyProvidersCopyTheKeyOfTheMomentAndFollowTheirWorkflow) {
    auto& environment = runtime_.environment();
    // Both providers are made before any key is set, and making them succeeds. The lookup happens
    // at the call, so the same two objects fail now and return keys further down.
    auto person = get<crypto::PrivateKeyFactory, action::CurrentPersonPrivateKey>({});
    auto xsd = get<crypto::PrivateKeyFactory, action::XsdUnitPersonPrivateKey>({});
    EXPECT_THAT([&] { person(); },
                ThrowsError(workflow::errorCategory(), workflow::Error::NoPersonPrivateKey));
    EXPECT_THAT([&] { xsd(); }, ThrowsError(workflow::errorCategory(), workflow::Error::NoPersonPrivateKey));
    EXPECT_THAT(
        [&] {
            // The error thrown inside the key factory must come out of the action unchanged, with
            // its own category and code.
            run<action::GetCertificate>({{"key", person}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::NoPersonPrivateKey));

    environment.setCurrentPersonPrivateKey(open("user256"));
    environment.setXsdUnitPersonPrivateKey(open("user512"));
    auto a = person();
    auto b = person();
    // Two calls give two separate objects. Dropping the first and then using the second shows that
    // they don't depend on each other.
    EXPECT_NE(a.get(), b.get());
    a.reset();
    EXPECT_EQ(b->certificate()->der(), pki::pkiFile("user256.cer"));
    EXPECT_EQ(xsd()->certificate()->der(), pki::pkiFile("user512.cer"));
    auto certificate = get<crypto::CertPtr, action::GetCertificate>({{"key", person}});
    EXPECT_EQ(certificate->der(), pki::pkiFile("user256.cer"));
    EXPECT_THAT(
        [&] {
            // An empty std::function passes as an argument without complaint; the failure comes
            // from calling it, as the standard std::bad_function_call.
            run<action::GetCertificate>({{"key", crypto::PrivateKeyFactory()}});
        },
        ::testing::Throws<std::bad_function_call>());

    // Another workflow named as the argument; once it is gone, its provider
    // fails as one without a run-time.
    auto other = runtime_.createWorkflow("t");
    auto ofOther = get<crypto::PrivateKeyFactory, action::CurrentPersonPrivateKey>({{"workflow", other}});
    EXPECT_TRUE(ofOther());
    runtime_.unloadWorkflow(other->id());
    // The test gives up its own reference after unloading. The provider must then report
    // WorkflowNotStarted, and not NoPersonPrivateKey, although the environment still has a
    // person's key at this point.
    other.reset();
    EXPECT_THAT([&] { ofOther(); }, ThrowsError(abstract_workflow::errorCategory(),
                                                abstract_workflow::Error::WorkflowNotStarted));
    // Clearing the key makes the provider used successfully above fail again, so it keeps no key
    // from its earlier calls.
    environment.setCurrentPersonPrivateKey(nullptr);
    EXPECT_THAT([&] { person(); },
                ThrowsError(workflow::errorCategory(), workflow::Error::NoPersonPrivateKey));
}

// Hashes.

// Bytes that are not all alike, the same every run.
std::vector<char> pattern(std::size_t size) {
    std::vector<char> data(size);
    // A xorshift generator whose low byte is taken at each step. The state must not start at zero:
    // shifts and xors of 0 give 0 again, and the whole block would be zero bytes. The arithmetic
    // is on an unsigned type, so bits shifted out are simply dropped.
    std::uint32_t x = 2463534242u;
    for (auto& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return data;
}

TEST_F(CryptoActionsTest, HashesMatchTheirPeers) {
    // One byte, 1 MiB (1,048,576 bytes) and 64 MiB (67,108,864 bytes), so that both tiny input and
    // input far beyond a usual buffer go through the hashes.
    const std::size_t sizes[] = {1, 1024 * 1024, 64 * 1024 * 1024};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const auto data = pattern(size);
        const auto file = dir_ / "data";
        pki::writeBinary(file, data);
        const auto gost256 = get<std::vector<char>, action::HashGOST>({{"data", data}});
        EXPECT_EQ(hex(gost256), digestOf("gost12sum " + quote(file)));
        // The 512-bit hash is compared for the two smaller sizes; for the last one the condition
        // is 64 MiB < 64 MiB, which is false. The 256-bit and MD5 comparisons run for all three.
        if (size < 64 * 1024 * 1024) {
            const auto gost512 = get<std::vector<char>, action::HashGOST>(
                {{"data", data}, {"algorithm", std::string("1.2.643.7.1.1.2.3")}});
            EXPECT_EQ(hex(gost512), digestOf("gost12sum -l " + quote(file)));
        }
        // The extra parentheses are needed. The preprocessor doesn't treat angle brackets as
        // grouping, so the comma between the template arguments would split the call into two
        // macro arguments.
        EXPECT_EQ(hex((get<std::vector<char>, action::HashMD5>({{"data", data}}))),
                  digestOf("md5sum " + quote(file)));
    }
    const auto one = bytes("a");
    // Leaving out "algorithm" must mean the same as naming 1.2.643.7.1.1.2.2, the default that the
    // peer comparison above relied on.
    EXPECT_EQ((get<std::vector<char>, action::HashGOST>({{"data", one}})),
              (get<std::vector<char>, action::HashGOST>(
                  {{"data", one}, {"algorithm", std::string("1.2.643.7.1.1.2.2")}})));

    // The algorithm of the certificate's key, through the environment's
    // provider.
    struct {
        const char* user;
        const char* oid;
        std::size_t size;
    } keys[] = {{"user256", "1.2.643.7.1.1.2.2", 32},
                {"user512", "1.2.643.7.1.1.2.3", 64},
                {"user2001", "1.2.643.2.2.9", 32}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.user);
        auto hash = get<std::vector<char>, action::HashGOSTFromCertificate>(
            {{"data", one}, {"use_cert", keyOf(k.user)}});
        EXPECT_EQ(hash.size(), k.size);
        EXPECT_EQ(
            hash,
            (get<std::vector<char>, action::HashGOST>({{"data", one}, {"algorithm", std::string(k.oid)}})));
    }

    // Errors: empty data before anything else, unknown OIDs, no provider.
    const std::vector<char> empty;
    EXPECT_THAT(
        [&] {
            run<action::HashGOST>({{"data", empty}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::InvalidArgumentValue));
    EXPECT_THAT(
        [&] {
            run<action::HashMD5>({{"data", empty}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::InvalidArgumentValue));
    EXPECT_THAT(
        [&] {
            // The key here is a good one, so the error can come from nothing but the empty data.
            run<action::HashGOSTFromCertificate>({{"data", empty}, {"use_cert", keyOf("user256")}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::InvalidArgumentValue));
    EXPECT_THAT(
        [&] {
            // The error belongs to the crypto category, unlike its neighbours: the action passes
            // on the failure from below and doesn't turn it into a workflow error.
            run<action::HashGOST>({{"data", one}, {"algorithm", std::string("1.2.3.4")}});
        },
        ThrowsError(orvo::cryptoCategory(), 0x80091002u));
    // Kept to the end of the test because the hashes above need the provider. The change stays
    // within this test, as the next one has its own run-time and SetUp sets the provider again.
    runtime_.environment().setCryptoProvider(nullptr);
    EXPECT_THAT(
        [&] {
            run<action::HashGOST>({{"data", one}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::NoCryptoProvider));
}

// CMS signatures by the openssl command, made once per test.
class OpensslSignatures {
public:
    // The content member has an initializer in the class, so it is ready when this body writes it
    // to disk. The chain file joins the root and the intermediate certificate, as -CAfile takes a
    // single file.
    explicit OpensslSignatures(const std::filesystem::path& dir) : dir_(dir) {
        pki::writeBinary(dir_ / "content", content);
        std::ofstream(dir_ / "chain.pem")
            << peer("cat " + quote(pki::pkiPath("root.pem")) + " " + quote(pki::pkiPath("ca.pem")));
    }
    std::vector<char> sign(const std::string& user, bool attached = false) {
        // The file name differs for the attached and the detached form of the same user, for
        // example user256.attached.p7s and user256.p7s, so one doesn't overwrite the other.
        const auto out = dir_ / (user + (attached ? ".attached.p7s" : ".p7s"));
        // The -binary switch stops openssl from translating line ends, which would change the
        // signed bytes, as the content ends in a newline. With -nodetach the content is enclosed.
        // The final 2>&1 puts openssl's diagnostics into the output that peer() shows on failure.
        peer("openssl cms -sign -engine gost -binary -in " + quote(dir_ / "content") + " -signer " +
             quote(pki::pkiPath(user + ".pem")) + " -inkey " + quote(pki::pkiPath(user + ".key")) +
             " -outform DER -out " + quote(out) + (attached ? " -nodetach" : "") + " 2>&1");
        return pki::readBinary(out);
    }
    // A SignedData with a digest algorithm and no signer.
    std::vector<char> signerless() {
        // asn1parse -genconf builds DER from this description. The [signers] section has no
        // entries, which yields an empty SET, and encap has a type but no content. The digest set
        // still names an algorithm, so the message is well formed up to the point where a signer
        // is wanted.
        const auto config = dir_ / "signerless.cnf";
        std::ofstream(config)
            << "asn1 = SEQUENCE:content_info\n[content_info]\ntype = OID:pkcs7-signedData\n"
               "content = EXPLICIT:0,SEQUENCE:signed_data\n[signed_data]\nversion = INTEGER:1\n"
               "digests = SET:digests\nencap = SEQUENCE:encap\nsigners = SET:signers\n"
               "[digests]\nd1 = SEQUENCE:gost256\n[gost256]\noid = OID:1.2.643.7.1.1.2.2\n"
               "[encap]\ntype = OID:pkcs7-data\n[signers]\n";
        const auto out = dir_ / "signerless.p7s";
        peer("openssl asn1parse -genconf " + quote(config) + " -noout -out " + quote(out));
        return pki::readBinary(out);
    }
    // openssl's verdict on a message of ours.
    bool verifies(const std::vector<char>& message, bool detached) {
        pki::writeBinary(dir_ / "ours.p7s", message);
        // Not through peer(), because a non-zero exit is an expected answer here: the caller turns
        // it into a true or false check. The content is passed for detached messages; otherwise
        // openssl must find it in the message itself.
        auto result = orvo::testing::runShell(
            "openssl cms -verify -engine gost -binary -inform DER -in " + quote(dir_ / "ours.p7s") +
            (detached ? " -content " + quote(dir_ / "content") : std::string()) + " -CAfile " +
            quote(dir_ / "chain.pem") + " -out " + quote(dir_ / "verified"));
        if (result.exitCode != 0) return false;
        // Exit code 0 says that the signature fits the enclosed data. Comparing the extracted data
        // with the content adds that it is the data the test meant to sign.
        return pki::readBinary(dir_ / "verified") == content;
    }

    const std::vector<char> content = bytes("Вложение запроса\n");

private:
    std::filesystem::path dir_;
};

TEST_F(CryptoActionsTest, SignatureAlgorithmsAndSignerCertificatesOfOpensslSignatures) {
    OpensslSignatures openssl(dir_.path());
    struct {
        const char* user;
        const char* oid;
    } rows[] = {
        {"user256", "1.2.643.7.1.1.2.2"}, {"user512", "1.2.643.7.1.1.2.3"}, {"user2001", "1.2.643.2.2.9"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.user);
        const auto signature = openssl.sign(row.user);
        EXPECT_EQ((get<std::string, action::HashAlgFromSignature>({{"signature", signature}})), row.oid);
        EXPECT_EQ(
            (get<crypto::CertPtr, action::CertificateFromPkcs7DetachedSignature>({{"signature", signature}}))
                ->der(),
            pki::pkiFile(std::string(row.user) + ".cer"));
    }
    const auto signerless = openssl.signerless();
    EXPECT_THAT(
        [&] {
            // The digest set of this message lists 1.2.643.7.1.1.2.2, yet the call must fail:
            // without a signer that entry isn't accepted as the algorithm of a signature.
            run<action::HashAlgFromSignature>({{"signature", signerless}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::InvalidSignature));
    EXPECT_THAT(
        [&] {
            run<action::CertificateFromPkcs7DetachedSignature>({{"signature", signerless}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::InvalidSignature));
    // Empty input is refused before the run-time is reached.
    Context unbound;
    // This flow is made directly from the chart and not by the run-time. The action has no
    // argument set, and the error is about the argument; had the run-time been looked up first, a
    // workflow without one would have given another error.
    unbound.workflow = std::make_shared<Flow>(workflow_->chart(), boost::uuids::uuid{});
    action::CertificateFromPkcs7DetachedSignature<Traits> fromSignature;
    EXPECT_THAT([&] { fromSignature.execute(unbound); },
                ThrowsError(workflow::errorCategory(), workflow::Error::InvalidArgumentValue));
    EXPECT_THAT(
        [&] {
            run<action::HashAlgFromSignature>({{"signature", std::vector<char>()}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::InvalidArgumentValue));
}

// Certificates.

TEST_F(CryptoActionsTest, CertificateFields) {
    using boost::posix_time::time_from_string;
    // Parses the user's certificate anew and returns the field as std::any. Its type depends on
    // the field: a string for snils, bytes for serial and a ptime for the dates, and the callers
    // cast accordingly.
    auto field = [&](const char* user, const char* name) {
        auto certificate = get<crypto::CertPtr, action::ParseCertificate>(
            {{"data", pki::pkiFile(std::string(user) + ".cer")}});
        return run<action::CertificateField>({{"certificate", certificate}, {"field", std::string(name)}});
    };
    EXPECT_EQ(std::any_cast<std::string>(field("user256", "snils")), "12345678901");
    // A certificate without the number gives an empty string and not an error, so callers have to
    // test for emptiness.
    EXPECT_EQ(std::any_cast<std::string>(field("user2001", "snils")), "");
    // Serials as DER writes them (00 A1 B2 C3 D4 E5, 10 03), least
    // significant byte first.
    EXPECT_EQ(hex(std::any_cast<std::vector<char>>(field("user256", "serial"))), "e5d4c3b2a100");
    EXPECT_EQ(hex(std::any_cast<std::vector<char>>(field("user512", "serial"))), "0310");
    struct {
        const char* user;
        const char* name;
        const char* time;
    } times[] = {
        {"expired", "not_before", "2020-01-01 00:00:00"},
        {"expired", "not_after", "2021-01-01 00:00:00"},
        {"expired", "pk_not_before", "2020-01-01 00:00:00"},
        {"expired", "pk_not_after", "2021-01-01 00:00:00"},
        {"keyperiod", "pk_not_before", "2024-01-01 00:00:00"},
        {"keyperiod", "pk_not_after", "2025-01-01 00:00:00"},
    };
    for (const auto& t : times)
        EXPECT_EQ(std::any_cast<boost::posix_time::ptime>(field(t.user, t.name)), time_from_string(t.time))
            << t.user << " " << t.name;
    // For the expired user the key's dates and the certificate's dates in the table are alike, so
    // those rows couldn't reveal a mix-up. This certificate ends at a different time from its key,
    // which proves that pk_not_after isn't a copy of not_after.
    EXPECT_NE(std::any_cast<boost::posix_time::ptime>(field("keyperiod", "not_after")),
              time_from_string("2025-01-01 00:00:00"));

    // Field names are matched with regard to case: "snils" works above, "SNILS" is refused.
    EXPECT_THAT([&] { field("user256", "SNILS"); },
                ThrowsError(workflow::errorCategory(), workflow::Error::InvalidArgumentValue));
    EXPECT_THAT(
        [&] {
            run<action::CertificateField>({{"field", std::string("snils")}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::InvalidArgumentValue));
    EXPECT_THAT(
        [&] {
            // Empty input and unreadable input have different errors: UnrecognizedData here,
            // InvalidCertificateDer for the text below.
            run<action::ParseCertificate>({{"data", std::vector<char>()}});
        },
        ThrowsError(crypto::errorCategory(), crypto::Error::UnrecognizedData));
    EXPECT_THAT(
        [&] {
            run<action::ParseCertificate>({{"data", bytes("not a certificate")}});
        },
        ThrowsError(crypto::errorCategory(), crypto::Error::InvalidCertificateDer));
    // Even the PEM file of a user whose DER file parses is refused, so callers must convert to DER
    // first.
    const auto pem = pki::pkiFile("user256.pem");
    EXPECT_THAT(
        [&] {
            run<action::ParseCertificate>({{"data", pem}});
        },
        ThrowsError(crypto::errorCategory(), crypto::Error::InvalidCertificateDer));
}

// CMS signing and checking.

TEST_F(CryptoActionsTest, Pkcs7SignaturesVerifyWithOpensslAndAreJournalled) {
    OpensslSignatures openssl(dir_.path());
    // These ids are what the journal records must carry: the person's in a field of its own, the
    // certificate's at the end of the description.
    workflow_->withData([](Data& data) {
        data.personId = boost::uuids::string_generator()("0f8fad5b-d9cb-469f-a165-70867728950e");
        data.certificateId = boost::uuids::string_generator()("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    });
    // The "detached" argument is left out, so this also fixes the default: the content stays
    // outside the message. The next signature passes false and must verify without the content
    // file.
    const auto detached = get<std::vector<char>, action::Pkcs7Signature>(
        {{"data", openssl.content}, {"key", keyOf("user256")}});
    EXPECT_TRUE(openssl.verifies(detached, true));
    EXPECT_FALSE(openssl.verifies(detached, false));  // the content is not in it
    const auto attached = get<std::vector<char>, action::Pkcs7Signature>(
        {{"data", openssl.content}, {"key", keyOf("user512")}, {"detached", false}});
    EXPECT_TRUE(openssl.verifies(attached, false));

    // An expired key is refused before anything is signed; the journal has
    // one record per attempt.
    EXPECT_THAT(
        [&] {
            run<action::Pkcs7Signature>({{"data", openssl.content}, {"key", keyOf("expired")}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::PrivateKeyExpired));
    EXPECT_THAT(
        [&] {
            run<action::Pkcs7Signature>({{"data", openssl.content}});
        },
        ::testing::Throws<std::bad_function_call>());
    // Throws an int, which doesn't derive from std::exception. This reaches the handling for
    // unknown exceptions, where there is no text to report; the error becomes UnknownError and the
    // record ends without a reason.
    crypto::PrivateKeyFactory odd = []() -> crypto::PrivateKeyPtr { throw 42; };
    EXPECT_THAT(
        [&] {
            run<action::Pkcs7Signature>({{"data", openssl.content}, {"key", odd}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::UnknownError));

    const std::string tail = identity() + ", certificate_id = 7c9e6679-7425-40de-944b-e07fc1f90ae7";
    const auto records = journal();
    // Two successes and three failures make five. The check is fatal because the lines below index
    // the records directly.
    ASSERT_EQ(records.size(), 5u);
    for (const auto& r : records) {
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.personId, "0f8fad5b-d9cb-469f-a165-70867728950e");
    }
    EXPECT_EQ(records[0].description, "Вложение успешно подписано PKCS7" + tail);
    EXPECT_EQ(records[0].severity, "INFO");
    EXPECT_EQ(records[1].description, "Вложение успешно подписано PKCS7" + tail);
    EXPECT_EQ(records[2].severity, "ERROR");
    // The description is built from the general failure, a reason and the identifying tail. The
    // expired key has a Russian explanation before the error text, the empty factory has just the
    // exception's own text, and the int has no reason at all.
    EXPECT_EQ(records[2].description,
              "Ошибка подписи вложения PKCS7. Истек срок действия ключа ЭП: can not sign data, private key "
              "expired" +
                  tail);
    EXPECT_EQ(records[3].description, "Ошибка подписи вложения PKCS7. bad_function_call" + tail);
    EXPECT_EQ(records[4].description, "Ошибка подписи вложения PKCS7" + tail);
}

TEST_F(CryptoActionsTest, Pkcs7ValidationOfOpensslSignatures) {
    OpensslSignatures openssl(dir_.path());
    auto changed = openssl.content;
    // Flips the lowest bit of the final byte, turning the newline 0x0A into 0x0B. The length stays
    // the same, so only a check of the contents can notice it; the other variant changes the
    // length.
    changed.back() ^= 1;
    auto other = openssl.content;
    other.push_back('!');
    struct {
        const char* name;
        std::vector<char> signature;
        std::vector<char> data;
        bool valid;
    } rows[] = {
        {"detached", openssl.sign("user256"), openssl.content, true},
        {"512", openssl.sign("user512"), openssl.content, true},
        {"one byte differs", openssl.sign("user256"), changed, false},
        {"one byte more", openssl.sign("user256"), other, false},
        {"enclosed, same data", openssl.sign("user256", true), openssl.content, true},
        {"enclosed, other data", openssl.sign("user256", true), changed, false},
        {"no signer", openssl.signerless(), openssl.content, false},
        {"untrusted signer", openssl.sign("stranger"), openssl.content, false},
        {"expired signer", openssl.sign("expired"), openssl.content, false},
        {"signer without nonRepudiation", openssl.sign("signonly"), openssl.content, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(
            (get<bool, action::ValidatePkcs7Signature>({{"data", row.data}, {"signature", row.signature}})),
            row.valid)
            << row.name;

    // Without the chain check an untrusted signer passes, and the log says so.
    runtime_.environment().setCertificateChainCheck(false);
    orvo::testing::LogCapture log;
    EXPECT_TRUE((get<bool, action::ValidatePkcs7Signature>(
        {{"data", openssl.content}, {"signature", openssl.sign("stranger")}})));
    EXPECT_THAT(log.text(), HasSubstr("signers are not checked for trust"));
}

// XML signatures.

// A SMEV 3 request: the consumer's data, the person's signature beside it,
// the organisation's signature last.
std::string smevRequest(const std::string& extra = {}) {
    return std::string("<ns:SendRequestRequest xmlns:ns=\"") + kSmevNs +
           "\"><ns:SenderProvidedRequestData Id=\"SIGNED_BY_CONSUMER\"><ns:MessageID>db0486d0-3c08-11e5-95e2-"
           "d4c9eff07b77</ns:MessageID><ns:Text>Запрос</ns:Text></ns:SenderProvidedRequestData>" +
           extra + "<ns:PersonalSignature/><ns:CallerInformationSystemSignature/></ns:SendRequestRequest>";
}

// The empty Header gives the security block a place to go, and the Body has a wsu:Id by which a
// signature can refer to it. A later test uses an envelope without the Header to provoke a
// failure.
const char kSoap[] =
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
    "<soapenv:Header/><soapenv:Body wsu:Id=\"body\"><m:Call xmlns:m=\"urn:m\"><m:Text>Запрос</m:Text>"
    "</m:Call></soapenv:Body></soapenv:Envelope>";

TEST_F(CryptoActionsTest, Smev3SignaturesRoundTripAndTamperingIsSeen) {
    auto sign = [&](const std::shared_ptr<xml::Document>& document, const char* tag, const char* user) {
        return get<std::shared_ptr<xml::Document>, action::Smev3Signature>(
            {{"xml", document},
             {"id", std::string("SIGNED_BY_CONSUMER")},
             {"key", keyOf(user)},
             {"tag", std::string(tag)}});
    };
    auto validate = [&](const std::shared_ptr<xml::Document>& document, const char* element) {
        return get<bool, action::ValidateSmev3Signature>(
            {{"xml", document}, {"smev3_signature", std::string(element)}, {"ns", std::string(kSmevNs)}});
    };
    auto document = parse(smevRequest());
    EXPECT_FALSE(validate(document, "SMEVSignature"));  // nothing there
    // The action returns the very document it was given: signing happens in place, and callers who
    // need the unsigned form must copy it beforehand.
    EXPECT_EQ(sign(document, "PersonalSignature", "user512"), document);
    EXPECT_TRUE(validate(document, "PersonalSignature"));
    sign(document, "CallerInformationSystemSignature", "user256");  // checks the person's first
    EXPECT_TRUE(validate(document, "CallerInformationSystemSignature"));
    // An empty element name is accepted too, and with both signatures in place the result is true.
    EXPECT_TRUE(validate(document, ""));
    const std::string signedText = print(document);

    // Tampering: a byte of the signed data, a second element with the
    // signed Id, the signature moved elsewhere.
    struct {
        const char* name;
        const char* from;
        const char* to;
    } rows[] = {
        {"one byte", "<ns:Text>Запрос</ns:Text>", "<ns:Text>Запрос!</ns:Text>"},
        {"duplicated Id", "<ns:PersonalSignature>",
         "<ns:SenderProvidedRequestData Id=\"SIGNED_BY_CONSUMER\"><ns:Text>Подмена</ns:Text>"
         "</ns:SenderProvidedRequestData><ns:PersonalSignature>"},
    };
    for (const auto& row : rows) {
        auto text = signedText;
        // replace_first() does nothing when the text isn't found, and the untouched document would
        // then validate. The opening tag <ns:PersonalSignature> occurs because the element has
        // been filled by now; before signing it is written as an empty element.
        ASSERT_NE(text.find(row.from), std::string::npos) << row.name;
        boost::algorithm::replace_first(text, row.from, row.to);
        EXPECT_FALSE(validate(parse(text), "CallerInformationSystemSignature")) << row.name;
    }
    auto moved = parse(signedText);
    auto caller = moved->root()->getElementsByTagNameNS(kSmevNs, "CallerInformationSystemSignature").at(0);
    auto signature = caller.getElementsByTagNameNS("http://www.w3.org/2000/09/xmldsig#", "Signature").at(0);
    // In the DOM, appending a node that already has a parent moves it. The signature and the
    // signed data keep their contents and the signature merely leaves its element, so validation
    // must look at the place as well.
    moved->root()->domElement()->appendChild(signature.domElement());
    EXPECT_FALSE(validate(moved, "CallerInformationSystemSignature"));

    // A valid signature whose signer expired, made behind the action's back.
    auto expired = parse(smevRequest());
    // Calls the signing library directly, since the action refuses an expired key and couldn't
    // produce this document. The reference, transforms and parent element are set by hand so that
    // the result is where the validating action looks for it.
    xml::crypto::XmlSignOptions options;
    options.references.push_back({std::string("SIGNED_BY_CONSUMER"), &xmldsig::smevTransforms()});
    options.data.input = expired;
    std::shared_ptr<xml::Document> out;
    options.data.output = &out;
    options.parentName = "CallerInformationSystemSignature";
    options.parentNamespace = kSmevNs;
    xml::crypto::xmldsigSign(open("expired"), options);
    EXPECT_FALSE(validate(expired, "CallerInformationSystemSignature"));
}

TEST_F(CryptoActionsTest, WsSecurityAndEnvelopedSignatures) {
    auto soap = parse(kSoap);
    EXPECT_FALSE((get<bool, action::ValidateWsSecuritySignature>({{"xml", soap}})));
    run<action::WsSecuritySignature>({{"xml", soap}, {"key", keyOf("user256")}});
    EXPECT_TRUE((get<bool, action::ValidateWsSecuritySignature>({{"xml", soap}})));
    auto text = print(soap);
    boost::algorithm::replace_first(text, "<m:Text>Запрос</m:Text>", "<m:Text>Запрос!</m:Text>");
    EXPECT_FALSE((get<bool, action::ValidateWsSecuritySignature>({{"xml", parse(text)}})));

    // The certificates of the signatures, as DER, one call at a time.
    auto certificates = get<std::function<std::any()>, action::GetSignatures>({{"xml", soap}});
    // Copied before the first call. The original gives its one certificate and is then exhausted,
    // while the copy still has a value: the position belongs to each function object and isn't
    // shared between copies.
    auto copy = certificates;
    EXPECT_EQ(std::any_cast<std::vector<char>>(certificates()), pki::pkiFile("user256.cer"));
    EXPECT_FALSE(certificates().has_value());
    EXPECT_TRUE(copy().has_value());
    // With no signatures the function itself is valid and its first call already returns an empty
    // std::any, which marks the end of the sequence.
    EXPECT_FALSE(
        (get<std::function<std::any()>, action::GetSignatures>({{"xml", parse(kSoap)}}))().has_value());
    EXPECT_THAT(
        [&] {
            run<action::GetSignatures>({{"xml", soap}, {"signature_type", std::string("SMEV2")}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::InvalidArgumentValue));

    // An enveloped signature where the XPath points.
    auto document = parse("<r:root xmlns:r=\"urn:r\"><r:data Id=\"d1\">данные</r:data><r:place/></r:root>");
    // The XPath compares local-name(), so it needs no binding for the prefix r. The validating
    // action then finds the signature by its parent, the element "place" in namespace urn:r,
    // though a different action made it.
    run<action::XmlDsign>({{"xml", document},
                           {"id", std::string("d1")},
                           {"key", keyOf("user512")},
                           {"sig_place_xpath", std::string("//*[local-name()='place']")}});
    EXPECT_TRUE((get<bool, action::ValidateSmev3Signature>(
        {{"xml", document}, {"smev3_signature", std::string("place")}, {"ns", std::string("urn:r")}})));
    auto certificates3 = get<std::function<std::any()>, action::GetSignatures>(
        {{"xml", document}, {"signature_type", std::string("smev3")}});
    EXPECT_EQ(std::any_cast<std::vector<char>>(certificates3()), pki::pkiFile("user512.cer"));
}

// One row per line of the failure table, and the records they leave.
TEST_F(CryptoActionsTest, SigningFailuresAndTheirJournalRecords) {
    const auto id = std::string("SIGNED_BY_CONSUMER");
    // The tag defaults to the organisation's element, so a call without one signs as the last
    // party, after a check of the person's signature if there is one.
    auto smev3 = [&](const std::shared_ptr<xml::Document>& document, crypto::PrivateKeyFactory key,
                     const char* tag = "CallerInformationSystemSignature") {
        run<action::Smev3Signature>({{"xml", document}, {"id", id}, {"key", key}, {"tag", std::string(tag)}});
    };
    crypto::PrivateKeyFactory odd = []() -> crypto::PrivateKeyPtr { throw 42; };
    const auto twice = parse(smevRequest("<ns:CallerInformationSystemSignature/>"));
    auto broken = parse(smevRequest());
    // A good personal signature is made first, and then the signed text is replaced, so that it no
    // longer matches. This call succeeds and leaves the first record in the journal, which the
    // expected table has to count.
    smev3(broken, keyOf("user256"), "PersonalSignature");
    auto text = print(broken);
    boost::algorithm::replace_first(text, "<ns:Text>Запрос</ns:Text>", "<ns:Text>Подмена</ns:Text>");
    broken = parse(text);
    const std::string brokenText = print(broken);
    auto soapWithoutHeader = parse(
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body/>"
        "</soapenv:Envelope>");
    auto plain = parse("<r:root xmlns:r=\"urn:r\"><r:data Id=\"d1\"/></r:root>");

    // The order of the calls from here on is the order of the rows in the expected table. Adding,
    // removing or moving a call means changing that table to match.
    EXPECT_THAT([&] { smev3(twice, keyOf("user256")); },
                ThrowsError(workflow::errorCategory(), workflow::Error::InvalidXmlFormat));
    EXPECT_THAT([&] { smev3(broken, keyOf("user256")); },
                ThrowsError(workflow::errorCategory(), workflow::Error::InvalidPersonSignature));
    EXPECT_EQ(print(broken), brokenText);  // left unsigned
    EXPECT_THAT([&] { smev3(parse(smevRequest()), crypto::PrivateKeyFactory()); },
                ::testing::Throws<std::bad_function_call>());
    EXPECT_THAT([&] { smev3(parse(smevRequest()), odd); },
                ThrowsError(workflow::errorCategory(), workflow::Error::UnknownError));
    EXPECT_THAT(
        [&] { smev3(parse(smevRequest("<ns:RecordSignature/>")), keyOf("signonly"), "RecordSignature"); },
        ThrowsError(workflow::errorCategory(), workflow::Error::SignatureNotAllowed));
    EXPECT_THAT(
        [&] {
            run<action::Smev3Signature>({{"id", id}, {"key", keyOf("user256")}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::InvalidXmlFormat));
    EXPECT_THAT(
        [&] {
            run<action::WsSecuritySignature>({{"xml", soapWithoutHeader}, {"key", keyOf("user256")}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::InvalidXmlFormat));
    EXPECT_THAT(
        [&] {
            run<action::WsSecuritySignature>({{"xml", parse(kSoap)}, {"key", keyOf("expired")}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::PrivateKeyExpired));
    EXPECT_THAT(
        [&] {
            run<action::XmlDsign>({{"xml", plain}, {"id", std::string("d1")}, {"key", keyOf("user256")}});
        },
        ThrowsError(workflow::errorCategory(), workflow::Error::InvalidXmlFormat));
    run<action::XmlDsign>({{"xml", plain},
                           {"id", std::string("d1")},
                           {"key", keyOf("user256")},
                           {"sig_place_xpath", std::string("/*")}});

    const std::string failed = "Ошибка подписи запроса";
    // Code 0 goes with the ending ЭП-СП and code 2 with ЭП-ОВ in every row. Failures of the
    // document's format or of the person's signature have code 0 even where the organisation's
    // element was the target, as in the first two errors. Eleven rows: nine failures and two
    // successes.
    struct {
        const char* severity;
        int code;
        std::string description;
    } expected[] = {
        {"INFO", 0, "Запрос успешно подписан ЭП-СП"},  // the personal signature of `broken`
        {"ERROR", 0, failed + ". invalid xml format ЭП-СП"},
        {"ERROR", 0, failed + ". invalid person signature ЭП-СП"},
        {"ERROR", 2, failed + ". bad_function_call ЭП-ОВ"},
        {"ERROR", 2, failed + " ЭП-ОВ"},
        {"ERROR", 2,
         failed + ". Ключ ЭП не предназначен для создания квалифицированной ЭП: signature not allowed ЭП-ОВ"},
        {"ERROR", 0, failed + ". invalid xml format ЭП-СП"},
        {"ERROR", 0, failed + ". invalid xml format ЭП-СП"},
        {"ERROR", 2, failed + ". Истек срок действия ключа ЭП: can not sign data, private key expired ЭП-ОВ"},
        {"ERROR", 0, failed + ". invalid xml format ЭП-СП"},
        {"INFO", 0, "Запрос успешно подписан ЭП-СП"},
    };
    const auto records = journal();
    // Fatal, because the loop uses one index for both lists and would read past the end of the
    // table if there were more records.
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].severity, expected[i].severity) << i;
        EXPECT_EQ(records[i].code, expected[i].code) << i;
        // No certificate id follows the identity here, since this test doesn't set one in the
        // workflow data.
        EXPECT_EQ(records[i].description, expected[i].description + identity()) << i;
    }
}

TEST_F(CryptoActionsTest, SigningGoesOnWhenTheJournalIsDown) {
    // The client built in SetUp uses this same factory, so its next request goes to a port where
    // no journal answers, and the error callback throws.
    factory_->setBaseUrl("http://127.0.0.1:1");
    orvo::testing::LogCapture log;
    auto document = parse(smevRequest());
    run<action::Smev3Signature>(
        {{"xml", document}, {"id", std::string("SIGNED_BY_CONSUMER")}, {"key", keyOf("user256")}});
    // The failed record must not spoil the result: the signature is in the document and validates,
    // and the failure is found in the log alone.
    EXPECT_TRUE((get<bool, action::ValidateSmev3Signature>(
        {{"xml", document},
         {"smev3_signature", std::string("CallerInformationSystemSignature")},
         {"ns", std::string(kSmevNs)}})));
    EXPECT_THAT(log.text(), HasSubstr("Подпись ЭП-ОВ"));
    // Without a journal client at all the failure is this action's own line.
    runtime_.environment().setJournalClient(nullptr);
    run<action::Pkcs7Signature>({{"data", bytes("x")}, {"key", keyOf("user256")}});
    EXPECT_THAT(log.text(), HasSubstr("error writing to journal for event Подпись вложений PKCS7"));
}

// Offloading to the blocking executor.

crypto::PrivateKeyFactory gateKey;

// test_key(): the key that the test put in `gateKey`.
class TestKey : public abstract_workflow::Functor<Traits, TestKey, Args_<>, crypto::PrivateKeyFactory> {
public:
    static constexpr const char* kName = "test_key";
    crypto::PrivateKeyFactory operator()(Context&) const { return gateKey; }
};

TEST_F(CryptoActionsTest, SigningWaitsForTheBlockingExecutorAndAStopUnwindsIt) {
    // A single thread, so one waiting task occupies the whole executor and anything posted
    // afterwards has to queue behind it.
    auto pool = std::make_shared<ThreadPool>(1, std::string("blocking"));
    TestRuntime runtime;
    // The functor is registered before loading, because the workflow file refers to test_key. This
    // is also why the test has a run-time of its own and not the fixture's, which is already
    // started.
    runtime.registerFunctor<TestKey>("test_key");
    std::ofstream(dir_ / "sign.xml") << R"(<wf><document_data/><states initial="idle">
      <state id="idle"><on_enter><noop/></on_enter><transition event="run" target="signed"/></state>
      <state id="signed"><on_enter><pkcs7_signature data="content"><key><test_key/></key></pkcs7_signature>
      </on_enter></state></states></wf>)";
    ASSERT_TRUE(runtime.loadWorkflow(dir_ / "sign.xml"));
    runtime.environment().setCryptoProvider(*provider_);
    runtime.environment().setBlockingExecutor(pool);
    runtime.start();
    gateKey = keyOf("user256");

    // The executor is held: the event waits for it, and goes on when it is
    // free.
    auto held = std::make_shared<std::promise<void>>();
    auto hold = [&] {
        // A promise can be fulfilled once, so each hold needs a new one. The task has its own
        // shared pointer to it, and replacing the outer variable later doesn't pull the promise
        // from under a running task.
        held = std::make_shared<std::promise<void>>();
        auto started = std::make_shared<std::promise<void>>();
        boost::asio::post(pool->ioContext(), [held, started] {
            started->set_value();
            held->get_future().wait();
        });
        // Returns after the task has begun, so the thread is surely occupied. Without this wait
        // the signing could be posted first and run at once, and the check for a timeout would
        // fail now and then.
        started->get_future().wait();
    };
    hold();
    auto workflow = runtime.createWorkflow("sign");
    auto done = workflow->processEventAsync({{}, "run", {}});
    // Entering "signed" needs the held thread, so the event can't have finished after 300 ms. If
    // signing ran on the caller's thread instead, the future would be ready here.
    EXPECT_EQ(done.wait_for(300ms), std::future_status::timeout);
    held->set_value();
    // Fatal, because get() below waits without a limit and would hang the whole run if the event
    // never ended.
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    const auto message = std::any_cast<std::vector<char>>(done.get().result);
    EXPECT_FALSE(message.empty());

    // Stopped while its signing waits: the wait is cancelled, the event
    // ends, and the signing finishes later on its own.
    hold();
    auto stopped = runtime.createWorkflow("sign");
    stopped->setStopGracePeriod(100ms);
    auto abandoned = stopped->processEventAsync({{}, "run", {}});
    // Gives the event time to reach the point where its signing is queued; a stop sent earlier
    // would test something else. The 200 ms are a margin and not a guarantee.
    std::this_thread::sleep_for(200ms);
    stopped->stop();
    // The executor is still held at this point, so the event can have ended only through the stop
    // and not because its signing was done.
    ASSERT_EQ(abandoned.wait_for(10s), std::future_status::ready);
    EXPECT_THROW(abandoned.get(), std::exception);
    held->set_value();
    std::promise<void> drained;
    // The pool has one thread and runs posted tasks in order, so when this one runs, the abandoned
    // signing queued before it is over. The task refers to a local promise, so the wait must come
    // before the end of the scope.
    boost::asio::post(pool->ioContext(), [&] { drained.set_value(); });
    drained.get_future().wait();
    runtime.stop();
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test::crypto_actions_test
