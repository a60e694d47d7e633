// Certificate checks: is a certificate inside its validity period, is its
// private key inside its usage period, may the key make qualified
// signatures (digitalSignature and nonRepudiation), and does its chain of
// trust hold.
//
// One pair of functions serves every caller:
//   CertValidator::validate  returns the CertValidationResult and throws only
//                            when the check itself cannot run;
//   CertValidator::check     is the throwing front: it validates and throws
//                            when the certificate may not be used to sign.
// A validator is immutable and may be used from several threads at once.
#pragma once

#include "crypto/asn1.h"
#include "crypto/cert_store.h"
#include "crypto/certificate_status.h"
#include "crypto/fwd.h"
#include "softcsp/chain.h"
#include "utils/exception.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace nuvex::orvo {
class ThreadPool;
}

namespace nuvex::orvo::crypto {

struct CertValidationResult {
    // A chain status that carries no trust-status bits: the chain was not
    // checked, could not be built, or the verdict came as a plain "no".
    static constexpr std::uint32_t kChainStatusUnknown = 0xFFFFFFFF;

    CertificateStatus status = certificate_status::kValid;
    // 0: the chain was accepted; otherwise the chain check's failure value,
    // CryptoAPI trust-status bits when the chain was built locally.
    std::uint32_t chainStatus = 0;
    std::optional<Exception> error;

    // The record of a certificate not checked yet: {1, unknown}. It must
    // still read as a failure.
    static CertValidationResult notChecked() {
        return {certificate_status::kNoCertificate, kChainStatusUnknown, {}};
    }

    bool valid() const { return status == certificate_status::kValid && chainStatus == 0; }
    std::string_view text() const { return certificateStatusText(status); }
    // The trust-status bits to explain in a verification text: none for the
    // unknown status, so that a failed remote check is not shown as every
    // chain problem at once.
    std::uint32_t chainTrustBits() const { return chainStatus == kChainStatusUnknown ? 0 : chainStatus; }
};

// 0 when the time (now, to the second, when empty) lies in the validity
// period (both ends included), 2 after it, 4 before it.
CertificateStatus checkCertificateTime(const CertPtr& certificate, std::optional<Time> time = std::nullopt);

// CertGetCertificateChain with the "ROOT" and "CA" stores, an optional
// additional store, the given revocation flags (softcsp/chain.h) and time.
// Never throws: a chain that cannot be built gives nothing and `error`.
std::optional<softcsp::CertChain> getCertificateChain(const CertPtr& certificate,
                                                      const CapiCertStore* additionalStore, unsigned flags,
                                                      std::optional<Exception>& error,
                                                      std::optional<Time> time = std::nullopt);

// The chain check of CertValidator::kCheckChain: 0 when the chain is
// accepted, anything else is the chain status. The default builds the chain
// locally with the chain settings; the core server puts its verification by
// the platform here.
using CertChainCheck = std::function<std::uint32_t(const CertPtr& certificate, std::optional<Time> time)>;

struct CertChainSettings {
    CertStorePtr additionalStore;
    unsigned flags = softcsp::kRevocationCheckChainExcludeRoot;
};

struct CertValidatorSettings {
    // The error recorded for a failing status; none when null.
    const CertificateStatusErrors* statusErrors = nullptr;
    // Judge time by the private-key usage period instead of the validity
    // period.
    bool keyPeriodMode = false;
    std::uint32_t flags = 0;  // CertValidator::kCheck*
    CertChainSettings chain;
    CertChainCheck chainCheck;
};

class CertValidator {
public:
    static constexpr std::uint32_t kCheckTime = 1;
    static constexpr std::uint32_t kCheckKeyUsage = 2;
    static constexpr std::uint32_t kCheckChain = 4;

    using ChainCheck = CertChainCheck;
    using ChainSettings = CertChainSettings;
    using Settings = CertValidatorSettings;

    explicit CertValidator(Settings settings);

    // The check made before the service signs: the start-up status table
    // ("workflow" errors), key period, time, key usage and chain.
    static CertValidator forSigning(ChainSettings chain = {}, ChainCheck chainCheck = {});

    // Status 1 without a certificate; the time is now when empty. A chain
    // that cannot be built is status 7 with its error. Errors of a custom
    // chain check propagate.
    CertValidationResult validate(const CertPtr& certificate, std::optional<Time> time = std::nullopt) const;

    // Throws crypto::Error 9 without a certificate; when the result is not
    // valid, its recorded error, or crypto::Error 10 when it has none.
    void check(const CertPtr& certificate, std::optional<Time> time = std::nullopt) const;

    const Settings& settings() const { return settings_; }

private:
    std::uint32_t chainStatus(const CertPtr& certificate, std::optional<Time> time,
                              std::optional<Exception>& error) const;

    Settings settings_;
};

// What a workflow run-time offers the certificate check; the workflow engine
// implements it.
class ICertificateCheckRuntime {
public:
    virtual ~ICertificateCheckRuntime() = default;
    // Throws the engine's own error when the run-time is not running.
    virtual void ensureRunning() const = 0;
    virtual const CertValidator& certificateValidator() const = 0;
    // The pool blocking checks run on, or null to run them in place.
    virtual ThreadPool* blockingExecutor() const = 0;
};

// Runs the run-time's CertValidator::check on its executor and waits for
// it, rethrowing its failure here. On a thread of that executor, and without
// one, the check runs in place: waiting there for a free thread of the same
// pool could wait for ever.
void checkCertificateInRuntime(const CertPtr& certificate, const ICertificateCheckRuntime& runtime);

}  // namespace nuvex::orvo::crypto
