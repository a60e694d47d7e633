/*
 * Checks certificate validation from the single time test up to the check a running service
 * performs. A fixture fills the ROOT and CA stores with test certificates and CRLs, and validators
 * built over them turn a certificate into a status, chain trust bits, a text and, where a status
 * table is set, an error. validate reports the status, while check throws for a failing one. A
 * chain-check callback can replace the platform's check, which lets the tests force refusals and
 * exceptions and observe the thread the check runs on.
 */
#include "crypto/cert_validator.h"

#include "crypto/certificate.h"
#include "crypto/error.h"
#include "softcsp/store.h"
#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "utils/errors/workflow.h"
#include "utils/system_category.h"
#include "utils/thread_pool.h"

#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace nuvex::orvo::crypto {
namespace {

using orvo::testing::ThrowsError;
using softcsp::testing::pkiFile;
namespace trust = softcsp::trust;

CertPtr cert(const std::string& name) {
    return createCapiCert(pkiFile(name + ".cer"));
}

// The trusted root and the published intermediates with their CRLs; the
// "hidden" intermediate and the other root are in no store.
class CertChecks : public ::testing::Test {
protected:
    void SetUp() override {
        using softcsp::StoreItem;
        softcsp::addStoreItem("ROOT", StoreItem::Certificate, pkiFile("root.cer"));
        softcsp::addStoreItem("ROOT", StoreItem::Crl, pkiFile("root.crl"));
        // No CRL is added for nocrlca and badusageca, so certificates they issued end with an
        // unknown revocation status.
        for (const char* ca : {"ca", "nocrlca", "badusageca"})
            softcsp::addStoreItem("CA", StoreItem::Certificate, pkiFile(std::string(ca) + ".cer"));
        softcsp::addStoreItem("CA", StoreItem::Crl, pkiFile("ca.crl"));
    }

    // Constructed before SetUp and destroyed after the test body, so it spans both the filling of
    // the stores and the checks made against them.
    softcsp::testing::ScopedRoot root_;
};

TEST_F(CertChecks, EachPkiCaseGivesItsStatusBitsAndText) {
    // Holds a root that is not trusted. It lets a chain be completed without making it acceptable.
    auto otherRoot = createCapiCertStore();
    static_cast<CapiCertStore&>(*otherRoot).addCert(cert("otherroot")->impl());
    struct Case {
        const char* certificate;
        bool withOtherRoot;
        std::uint32_t status;
        std::uint32_t chainStatus;
        const char* text;
    };
    // Issuers that publish no CRL leave the revocation status unknown too.
    constexpr std::uint32_t kNoCrl = trust::kRevocationStatusUnknown | trust::kOfflineRevocation;
    // Statuses 3, 5 and 6 come with no chain bits; the detail is given for status 8 alone. The
    // stranger appears twice to show the effect of the extra store: with it the chain reaches a
    // root that is not trusted, without it the chain stays partial. The revoked row has no
    // unknown-revocation bits because ca.crl is in the CA store.
    const Case cases[] = {
        {"user256", false, 0, 0, "Сертификат валиден"},
        {"user512", false, 0, 0, "Сертификат валиден"},
        {"expired", false, 3, 0, "Истек срок действия ключа ЭП"},
        {"notyet", false, 5, 0, "Срок действия ключа ЭП еще не начался"},
        {"keyperiod", false, 3, 0, "Истек срок действия ключа ЭП"},
        {"signonly", false, 6, 0, "Ключ ЭП не предназначен для создания квалифицированной ЭП"},
        {"revoked", false, 8, trust::kRevoked, "Ошибка проверки цепочки доверия сертификатов"},
        {"nocrluser", false, 8, kNoCrl, "Ошибка проверки цепочки доверия сертификатов"},
        {"stranger", true, 8, trust::kUntrustedRoot | kNoCrl, "Ошибка проверки цепочки доверия сертификатов"},
        {"stranger", false, 8, trust::kPartialChain | kNoCrl, "Ошибка проверки цепочки доверия сертификатов"},
        {"orphan", false, 8, trust::kPartialChain | kNoCrl, "Ошибка проверки цепочки доверия сертификатов"},
        {"badusageuser", false, 8, trust::kNotValidForUsage | kNoCrl,
         "Ошибка проверки цепочки доверия сертификатов"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.certificate);
        // Built anew for each row because the extra store is fixed when the validator is made;
        // null means there is none.
        CertValidator validator = CertValidator::forSigning({c.withOtherRoot ? otherRoot : nullptr});
        CertValidationResult result = validator.validate(cert(c.certificate));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.chainStatus, c.chainStatus);
        EXPECT_EQ(result.text(), c.text);
        // An error accompanies every failing status and never a passing one, and its message must
        // contain the status text.
        EXPECT_EQ(result.error.has_value(), c.status != 0);
        if (result.error) {
            EXPECT_NE(std::string(result.error->what()).find(c.text), std::string::npos);
        }
    }
}

TEST_F(CertChecks, ValidityPeriodModeAndFlags) {
    // Default settings judge time by the certificate's validity period, so the codes differ from
    // signing mode: the expired certificate gives kCertificateExpired here but status 3 there.
    CertValidator::Settings settings;
    settings.flags = CertValidator::kCheckTime;
    CertValidator byValidity(settings);
    EXPECT_EQ(byValidity.validate(cert("expired")).status, certificate_status::kCertificateExpired);
    EXPECT_EQ(byValidity.validate(cert("notyet")).status, certificate_status::kCertificateNotYetValid);
    EXPECT_EQ(byValidity.validate(cert("keyperiod")).status, 0u);  // its certificate is still valid
    EXPECT_FALSE(byValidity.validate(cert("expired")).error);      // no status table

    EXPECT_EQ(CertValidator({}).validate(nullptr).status, 0u);  // nothing asked
    settings.flags = CertValidator::kCheckKeyUsage;
    // As soon as one check is asked for, a missing certificate is a status of its own and not a
    // pass.
    EXPECT_EQ(CertValidator(settings).validate(nullptr).status, certificate_status::kNoCertificate);
    EXPECT_EQ(CertValidator(settings).validate(cert("nousage")).status, 0u);  // no extension: every usage

    // A key period that ended: judged by it in key-period mode, by the
    // validity period otherwise.
    auto keyPeriod = cert("keyperiod");
    // The key period is narrower than the validity of the certificate. For user256 the key's end
    // is simply the certificate's notAfter.
    EXPECT_EQ(keyPeriod->privateKeyNotAfter(), boost::posix_time::time_from_string("2025-01-01 00:00:00"));
    EXPECT_EQ(keyPeriod->privateKeyNotBefore(), boost::posix_time::time_from_string("2024-01-01 00:00:00"));
    auto user = cert("user256");
    EXPECT_EQ(user->privateKeyNotAfter(), user->notAfter());

    auto expired = cert("expired");
    // Both ends are inclusive. At notAfter itself the result is 0 and one second later it is 2;
    // one second before notBefore it is 4, and at notBefore it is 0 again.
    EXPECT_EQ(checkCertificateTime(expired, expired->notAfter()), 0u);
    EXPECT_EQ(checkCertificateTime(expired, expired->notAfter() + boost::posix_time::seconds(1)), 2u);
    EXPECT_EQ(checkCertificateTime(expired, expired->notBefore() - boost::posix_time::seconds(1)), 4u);
    EXPECT_EQ(checkCertificateTime(expired, expired->notBefore()), 0u);
}

TEST_F(CertChecks, CheckThrowsTheStatusError) {
    CertValidator validator = CertValidator::forSigning();
    EXPECT_NO_THROW(validator.check(cert("user256")));
    // A missing certificate is reported in the crypto category even by a signing validator,
    // whereas the statuses below map to workflow errors.
    EXPECT_THAT([&] { validator.check(nullptr); }, ThrowsError(errorCategory(), Error::NoCertificate));
    EXPECT_THAT([&] { validator.check(cert("keyperiod")); },
                ThrowsError(workflow::errorCategory(), workflow::Error::PrivateKeyExpired));
    EXPECT_THAT([&] { validator.check(cert("signonly")); },
                ThrowsError(workflow::errorCategory(), workflow::Error::SignatureNotAllowed));
    EXPECT_THAT([&] { validator.check(cert("revoked")); },
                ThrowsError(workflow::errorCategory(), workflow::Error::CertificateNotValid));
    // Without a status table, check still throws, but with the general crypto error in place of a
    // workflow one.
    CertValidator::Settings bare;
    bare.flags = CertValidator::kCheckChain;
    EXPECT_THAT([&] { CertValidator(bare).check(cert("orphan")); },
                ThrowsError(errorCategory(), Error::CertificateNotValid));

    // A chain check that answers a plain "no" (the platform's answer) gives no
    // trust bits to explain.
    auto refuse = [](const CertPtr&, std::optional<Time>) {
        return CertValidationResult::kChainStatusUnknown;
    };
    // The refusal still counts as status 8, yet the marker for an unknown chain status must not be
    // read as trust bits, so chainTrustBits gives 0.
    auto refused = CertValidator::forSigning({}, refuse).validate(cert("user256"));
    EXPECT_EQ(refused.status, 8u);
    EXPECT_EQ(refused.chainTrustBits(), 0u);
    EXPECT_FALSE(refused.valid());
    // A result that was never computed must not pass for a valid one.
    EXPECT_FALSE(CertValidationResult::notChecked().valid());
    CertValidationResult unknown{9, 0, {}};
    EXPECT_EQ(unknown.text(), "Cертификат не валиден (неизвестная ошибка)");
    EXPECT_EQ(CertValidationResult::notChecked().chainTrustBits(), 0u);
}

TEST_F(CertChecks, ChainThatCannotBeBuiltIsStatus7) {
    std::optional<Exception> error;
    // Two kinds of trouble are kept apart. When no chain can be built, the result is empty and
    // error is filled in; a revoked certificate still yields a chain, and the reason stands in its
    // errorStatus.
    EXPECT_FALSE(getCertificateChain(nullptr, nullptr, 0, error));
    ASSERT_TRUE(error);
    auto chain = getCertificateChain(cert("revoked"), nullptr, softcsp::kRevocationCheckEndCert, error);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->errorStatus, trust::kRevoked);

    // An exception from the callback passes through validate unchanged; it is not folded into a
    // status.
    auto failing = [](const CertPtr&, std::optional<Time>) -> std::uint32_t {
        ORVO_THROW(Exception(crypto_codes::kFail, cryptoCategory()));
    };
    EXPECT_THAT([&] { CertValidator::forSigning({}, failing).validate(cert("user256")); },
                ThrowsError(cryptoCategory(), crypto_codes::kFail));
}

// A runtime reduced to what the check needs: a switch for the running state, a validator held by
// value and a pool it does not own. A null pool means there is no executor to hand the work to.
// The switch is public so that a test can turn the runtime off after building it.
class FakeRuntime : public ICertificateCheckRuntime {
public:
    FakeRuntime(CertValidator validator, ThreadPool* pool) : validator_(std::move(validator)), pool_(pool) {}
    void ensureRunning() const override {
        if (!running) ORVO_THROW(Exception(crypto_codes::kNotSupported, cryptoCategory()));
    }
    const CertValidator& certificateValidator() const override { return validator_; }
    ThreadPool* blockingExecutor() const override { return pool_; }

    bool running = true;

private:
    CertValidator validator_;
    ThreadPool* pool_;
};

TEST_F(CertChecks, RuntimeCheckRunsOnTheExecutorWithoutDeadlock) {
    // The thread count equals the number of tasks posted below, so that the tasks can occupy every
    // thread at the same moment.
    ThreadPool pool(12, "runtime");
    std::atomic<int> onPool{0}, elsewhere{0};
    // Returns 0, a clean chain, and counts whether it ran on a pool thread. The counters are
    // atomic because several checks run at once.
    auto chainCheck = [&](const CertPtr&, std::optional<Time>) -> std::uint32_t {
        (pool.ioContext().get_executor().running_in_this_thread() ? onPool : elsewhere)++;
        return 0;
    };
    FakeRuntime runtime(CertValidator::forSigning({}, chainCheck), &pool);
    auto user = cert("user256");
    // Called from the test's own thread, the check must move to the pool, so the first count lands
    // in onPool.
    checkCertificateInRuntime(user, runtime);
    EXPECT_EQ(onPool.load(), 1);

    // Every thread of the pool checks at once from inside the pool.
    std::vector<std::future<void>> checks;
    // If a check already on a pool thread queued its work and waited, twelve such checks could
    // hold all the threads and wait for each other for ever.
    for (int i = 0; i < 12; ++i) {
        // A packaged_task cannot be copied; sharing it through a pointer makes the posted lambda
        // copyable and keeps the task alive until it has run.
        auto task =
            std::make_shared<std::packaged_task<void()>>([&] { checkCertificateInRuntime(user, runtime); });
        checks.push_back(task->get_future());
        boost::asio::post(pool.ioContext(), [task] { (*task)(); });
    }
    for (auto& check : checks) {
        // The time limit turns a deadlock into a test failure instead of a hang; get then rethrows
        // whatever the check threw.
        ASSERT_EQ(check.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        check.get();
    }
    // One check from outside and twelve from inside make 13, each of them run on a pool thread.
    EXPECT_EQ(onPool.load(), 13);
    EXPECT_EQ(elsewhere.load(), 0);

    // Any chain status other than 0 is a refusal; here the callback returns 1 and the caller
    // receives the workflow error, carried back from the pool.
    FakeRuntime refusing(
        CertValidator::forSigning({}, [](const CertPtr&, std::optional<Time>) { return 1u; }), &pool);
    EXPECT_THAT([&] { checkCertificateInRuntime(user, refusing); },
                ThrowsError(workflow::errorCategory(), workflow::Error::CertificateNotValid));
    EXPECT_THAT([&] { checkCertificateInRuntime(nullptr, refusing); },
                ThrowsError(errorCategory(), Error::NoCertificate));
    // Without an executor the check runs on the calling thread, so this time elsewhere is counted.
    FakeRuntime inPlace(CertValidator::forSigning({}, chainCheck), nullptr);
    checkCertificateInRuntime(user, inPlace);
    EXPECT_EQ(elsewhere.load(), 1);
    // The running state is checked on each call, so a runtime that worked a moment ago refuses
    // now.
    inPlace.running = false;
    EXPECT_THAT([&] { checkCertificateInRuntime(user, inPlace); },
                ThrowsError(cryptoCategory(), crypto_codes::kNotSupported));
    // Stopped while the counters and runtimes still exist; they are declared after the pool and
    // would otherwise be destroyed before it.
    pool.stop();
}

}  // namespace
}  // namespace nuvex::orvo::crypto
