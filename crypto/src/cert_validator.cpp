/*
 * Decides whether a certificate may be used at a given moment and turns the answer into a status
 * or an exception. validate runs the steps enabled in the settings in the order time, key usage,
 * chain, and stops at the first that fails. check throws what validate found, and
 * checkCertificateInRuntime runs check on the runtime's blocking pool while the caller waits.
 */
#include "crypto/cert_validator.h"

#include "crypto/certificate.h"
#include "crypto/error.h"
#include "utils/system_category.h"
#include "utils/thread_pool.h"

#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <future>

namespace nuvex::orvo::crypto {
namespace {

namespace status = certificate_status;

Time nowToTheSecond() {
    Time now = boost::posix_time::second_clock::universal_time();
    return now;
}

// The inverse of fileTimeToPtime: one second after the start of 1601 is 1000000 µs and 10000000
// ticks. Earlier times would wrap in the unsigned count.
softcsp::FileTime toFileTime(Time time) {
    static const Time kEpoch(boost::gregorian::date(1601, 1, 1));
    auto ticks = (time - kEpoch).total_microseconds() * 10;
    return softcsp::FileTime{static_cast<std::uint64_t>(ticks)};
}

}  // namespace

// Both ends of the period are valid moments, as only a strict comparison fails. The certificate
// must not be null.
CertificateStatus checkCertificateTime(const CertPtr& certificate, std::optional<Time> time) {
    Time at = time ? *time : nowToTheSecond();
    if (certificate->notAfter() < at) return status::kCertificateExpired;
    if (at < certificate->notBefore()) return status::kCertificateNotYetValid;
    return status::kValid;
}

// Failures are reported through error together with an empty result; on success error is left as
// it was.
std::optional<softcsp::CertChain> getCertificateChain(const CertPtr& certificate,
                                                      const CapiCertStore* additionalStore, unsigned flags,
                                                      std::optional<Exception>& error,
                                                      std::optional<Time> time) {
    try {
        if (!certificate) ORVO_THROW(Exception(Error::NoCertificate));
        softcsp::ChainParameters parameters;
        parameters.additionalStore = additionalStore ? &additionalStore->handle() : nullptr;
        parameters.flags = flags;
        if (time) parameters.time = toFileTime(*time);
        return softcsp::getCertificateChain(certificate->context(), parameters);
    } catch (const Exception& e) {
        error = e;
    } catch (const std::exception& e) {
        error = Exception(crypto_codes::kFail, cryptoCategory()) << TagErrorDetails(e.what());
    }
    return std::nullopt;
}

CertValidator::CertValidator(Settings settings) : settings_(std::move(settings)) {}

CertValidator CertValidator::forSigning(ChainSettings chain, ChainCheck chainCheck) {
    Settings settings;
    settings.statusErrors = &checkCertificateStatusErrors();
    // Makes validate test the private key's period in place of the certificate's.
    settings.keyPeriodMode = true;
    settings.flags = kCheckTime | kCheckKeyUsage | kCheckChain;
    settings.chain = std::move(chain);
    settings.chainCheck = std::move(chainCheck);
    return CertValidator(std::move(settings));
}

std::uint32_t CertValidator::chainStatus(const CertPtr& certificate, std::optional<Time> time,
                                         std::optional<Exception>& error) const {
    // A supplied check replaces the chain building and leaves error empty, so its non-zero answer
    // is reported as a failed chain, not as a crypto error.
    if (settings_.chainCheck) return settings_.chainCheck(certificate, time);
    const auto* extra = settings_.chain.additionalStore
                            ? static_cast<const CapiCertStore*>(settings_.chain.additionalStore.get())
                            : nullptr;
    auto chain = getCertificateChain(certificate, extra, settings_.chain.flags, error, time);
    return chain ? chain->errorStatus : CertValidationResult::kChainStatusUnknown;
}

CertValidationResult CertValidator::validate(const CertPtr& certificate, std::optional<Time> time) const {
    CertValidationResult result;
    // With no checks enabled, even a null certificate gets the default result.
    if (settings_.flags == 0) return result;
    result.status = status::kNoCertificate;
    // Replaces the error with the table's entry for the status. An empty table message takes the
    // earlier error's text, which is why it is read before that error is overwritten.
    auto finish = [&]() -> CertValidationResult {
        if (result.status == status::kValid || !settings_.statusErrors) return result;
        auto entry = settings_.statusErrors->find(result.status);
        if (entry == settings_.statusErrors->end()) return result;
        std::string message(entry->second.message);
        if (message.empty() && result.error) message = result.error->what();
        result.error = Exception(entry->second.code, message);
        return result;
    };
    if (!certificate) return finish();

    // Fixed once, so that the time and chain steps judge the same moment.
    Time at = time ? *time : nowToTheSecond();
    if (settings_.flags & kCheckTime) {
        if (settings_.keyPeriodMode) {
            if (certificate->privateKeyNotAfter() < at)
                result.status = status::kKeyExpired;
            else if (at < certificate->privateKeyNotBefore())
                result.status = status::kKeyNotYetValid;
            else
                result.status = status::kValid;
        } else {
            result.status = checkCertificateTime(certificate, at);
        }
        if (result.status != status::kValid) return finish();
    }
    if (settings_.flags & kCheckKeyUsage) {
        constexpr std::uint16_t kQualified = 0x80 | 0x40;  // digitalSignature, nonRepudiation
        // Both bits are required: a key usage of 0x80 alone gives 0x80, not 0xC0, and fails.
        if ((certificate->keyUsage() & kQualified) != kQualified) {
            result.status = status::kNotForQualifiedSignatures;
            return finish();
        }
    }
    // Needed when the time check is off, since the status is then still kNoCertificate.
    result.status = status::kValid;
    if (settings_.flags & kCheckChain) {
        std::optional<Exception> error;
        std::uint32_t answer = chainStatus(certificate, at, error);
        if (error) result.error = std::move(error);
        if (answer != 0) {
            result.chainStatus = answer;
            // An error means the chain could not be evaluated; without one, the chain was judged
            // and found bad.
            result.status = result.error ? status::kChainCryptoError : status::kChainFailed;
        }
    }
    return finish();
}

void CertValidator::check(const CertPtr& certificate, std::optional<Time> time) const {
    // Tested before validate, which would let a null certificate pass when no checks are enabled.
    if (!certificate) ORVO_THROW(Exception(Error::NoCertificate));
    CertValidationResult result = validate(certificate, time);
    if (result.valid()) return;
    if (result.error) ORVO_THROW(*result.error);
    // Reached when the status has no table entry and no step left an error.
    ORVO_THROW(Exception(Error::CertificateNotValid));
}

void checkCertificateInRuntime(const CertPtr& certificate, const ICertificateCheckRuntime& runtime) {
    runtime.ensureRunning();
    const CertValidator& validator = runtime.certificateValidator();
    ThreadPool* executor = runtime.blockingExecutor();
    // A pool thread runs the check itself: if it queued the task and waited, the pool could block
    // with all its threads waiting.
    if (!executor || executor->ioContext().get_executor().running_in_this_thread()) {
        validator.check(certificate);
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // The references stay valid because get below holds this frame until the task has set its
    // result.
    boost::asio::post(executor->ioContext(), [&] {
        try {
            validator.check(certificate);
            done.set_value();
        } catch (...) {
            // Carries the failure to the waiting caller, where get rethrows it, instead of letting
            // it escape into the pool's thread.
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

}  // namespace nuvex::orvo::crypto
