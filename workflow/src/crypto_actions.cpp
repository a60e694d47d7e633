/*
 * Carries out the cryptographic steps of a workflow: hashing, reading certificates, checking XML
 * and CMS signatures, signing, and writing journal records about it. Signing is packed into a job
 * owned by a shared_ptr and passed to runBlocking, which runs it in place or posts it to a thread
 * pool while the coroutine is suspended. runSuspended does the same for operations that report
 * through a callback. Both build one Offload for each wait, where the end of the step and a stop
 * of the workflow compete for the handler. XML signing takes two calls: prepareSmev3 or
 * prepareEnveloped builds the job, then signXml consumes it.
 */
#include "workflow/crypto_actions.h"

#include "abstract_workflow/asio_yield.h"
#include "crypto/cert_validator.h"
#include "crypto/certificate.h"
#include "crypto/cms_parser.h"
#include "crypto/cms_sign.h"
#include "crypto/data_source.h"
#include "crypto/hash.h"
#include "crypto/private_key.h"
#include "journal_client/journal_client.h"
#include "utils/errors/workflow.h"
#include "utils/log.h"
#include "utils/thread_pool.h"
#include "xml_crypto/data_operations.h"
#include "xml_crypto/error.h"
#include "xml_crypto/sign.h"
#include "xml_document/document.h"
#include "xml_document/xml_string.h"
#include "xmldsig/constants.h"
#include "xmldsig/error.h"
#include "xmldsig/xml_signature.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
// The fiber header names forced_unwind in either of its stack-switch forms.
#include <boost/context/fiber.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/system/system_error.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cxxabi.h>
#include <mutex>
#include <stdexcept>

namespace nuvex::orvo::workflow::crypto_actions {
namespace {

namespace asio = boost::asio;

// The waiting side of one offloaded step: whoever comes first, the step's
// end or the workflow's stop, records the outcome and resumes the
// coroutine; the other finds nothing left to do.
template <class Handler>
struct Offload {
    // Guards the handler alone. The outcome needs no lock, because only the side that has taken
    // the handler writes it.
    std::mutex mutex;
    // Engaged while the coroutine waits. Once empty, the wait is decided and later calls of
    // complete return at once.
    std::optional<Handler> handler;
    // Unconnected when the handler carries no cancellation; every use of it is therefore preceded
    // by is_connected.
    asio::cancellation_slot slot;
    // Shared with the frame of runBlocking or runSuspended, which reads it after resuming. A null
    // exception_ptr inside means success.
    std::shared_ptr<std::exception_ptr> outcome;

    // May be called from several threads at once, with null for success. The handler is moved out
    // under the lock and used outside it, so one call alone gets past the check and the coroutine
    // resumes once.
    void complete(std::exception_ptr error) {
        std::optional<Handler> taken;
        {
            std::lock_guard lock(mutex);
            // A step that ends after its wait was cancelled arrives here: its result or error is
            // dropped, since the coroutine has already been resumed with operation_aborted.
            if (!handler) return;
            taken.emplace(std::move(*handler));
            // Moving from an optional leaves it engaged; without the reset a second call would
            // take a moved-from handler and resume the coroutine again.
            handler.reset();
        }
        *outcome = error;
        // Resumed on the workflow's strand, never inside the cancellation
        // signal's emission or on the pool's thread.
        auto executor = asio::get_associated_executor(*taken);
        // The slot is cleared before the handler runs because the resumed coroutine may install
        // the callback of its next wait in the same slot, and a later clear would remove that one.
        asio::post(executor, [taken = std::move(*taken), slot = slot]() mutable {
            if (slot.is_connected()) slot.clear();
            std::move(taken)();
        });
    }
};

// The waiting side of `handler`, which a stop of the workflow completes too.
template <class Handler>
std::shared_ptr<Offload<Handler>> makeOffload(Handler handler, std::shared_ptr<std::exception_ptr> outcome) {
    auto offload = std::make_shared<Offload<Handler>>();
    offload->outcome = std::move(outcome);
    // The slot is read from the handler, so this has to come before the handler is moved into the
    // offload.
    offload->slot = asio::get_associated_cancellation_slot(handler);
    offload->handler.emplace(std::move(handler));
    if (offload->slot.is_connected()) {
        // The callback holds a weak pointer, as the slot may keep it longer than the wait lasts. A
        // strong one would keep the offload, and any handler still in it, alive through the slot;
        // this way a late signal finds nothing to lock.
        offload->slot.assign([weak = std::weak_ptr(offload)](asio::cancellation_type) {
            if (auto held = weak.lock())
                held->complete(
                    std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted)));
        });
    }
    return offload;
}

// The initiation that async_initiate calls with the coroutine's handler. It only posts the step
// and returns, so the thread that ran the workflow is free while the pool works.
struct OffloadInitiation {
    ThreadPool* pool;
    std::shared_ptr<std::exception_ptr> outcome;

    template <class Handler>
    void operator()(Handler handler, std::function<void()> step) const {
        auto offload = makeOffload(std::move(handler), outcome);
        // The posted task owns both the offload and the step, so they outlast a cancelled wait. A
        // stop does not interrupt the step: it runs to its end on the pool, and complete then
        // discards what it brings.
        asio::post(pool->ioContext(), [offload, step = std::move(step)] {
            std::exception_ptr error;
            try {
                step();
            } catch (...) {
                // Everything else is stored for the waiting side, but a forced unwind must go on
                // through this frame, or the stack being torn down would never finish unwinding.
                if (unwindingByForce()) throw;
                error = std::current_exception();
            }
            offload->complete(error);
        });
    }
};

// Starts an operation that ends on a thread of its own; the coroutine waits
// for it without a thread of the pool.
struct SuspendInitiation {
    std::shared_ptr<std::exception_ptr> outcome;

    // Calls start straight away on the initiating thread, so start should launch the operation and
    // return rather than wait for it. Resume may be called from another thread, and even before
    // start returns, since complete posts the handler instead of invoking it.
    template <class Handler>
    void operator()(Handler handler, std::function<void(Resume)> start) const {
        auto offload = makeOffload(std::move(handler), outcome);
        try {
            // Once this function returns, copies of this callback hold the only strong references
            // to the offload. The operation has to keep one until it ends, as the handler is
            // destroyed with the last of them.
            start([offload](std::exception_ptr error) { offload->complete(std::move(error)); });
        } catch (...) {
            if (unwindingByForce()) throw;
            // An exception from start ends the wait like a failed operation. If start had already
            // called its callback before throwing, that earlier outcome stands.
            offload->complete(std::current_exception());
        }
    }
};

// Gives back the very reference it was passed, so the result lives no longer than the caller's
// pointer. A null certificate is reported as an invalid "certificate" argument before anyone
// dereferences it.
const crypto::CertPtr& requireCertificate(const crypto::CertPtr& certificate) {
    if (!certificate)
        ORVO_THROW(Exception(workflow::Error::InvalidArgumentValue) << TagErrorArgumentName("certificate"));
    return certificate;
}

// The signer check of received signatures: validity (or key) period and the
// usages of a qualified signature always, the chain while the setting is on.
crypto::CertValidator signerValidator(const Environment& environment, bool keyPeriod) {
    crypto::CertValidator::Settings settings;
    settings.keyPeriodMode = keyPeriod;
    settings.flags = crypto::CertValidator::kCheckTime | crypto::CertValidator::kCheckKeyUsage;
    if (environment.certificateChainCheck()) {
        settings.flags |= crypto::CertValidator::kCheckChain;
        // With the chain check on but no chain settings in the environment, the defaults of
        // Settings stay in force.
        if (const auto& chain = environment.certificateChainSettings()) settings.chain = *chain;
    } else {
        ORVO_LOG(warning)
            << "the chain check of signer certificates is off: signers are not checked for trust";
    }
    return crypto::CertValidator(std::move(settings));
}

// The first signer's certificate of a CMS message; workflow error 31 when
// the message names none.
crypto::CertPtr firstSignerCertificate(const Environment& environment, const std::vector<char>& signature) {
    crypto::CmsParser parser(environment.cryptoProvider());
    // The message is only parsed here, its signature is not verified; a caller that needs a
    // verdict has to go through validatePkcs7Signature.
    parser.parse(crypto::DataSource(signature));
    // Signers without a certificate are passed over: for two signers of which only the second has
    // one, the second's certificate is returned.
    for (const auto& signer : parser.signers())
        if (signer.certificate) return signer.certificate;
    ORVO_THROW(Exception(workflow::Error::InvalidSignature));
}

}  // namespace

// Returns when the step has ended, rethrowing its exception, or throws operation_aborted when the
// workflow is stopped first. In that second case the step may still be running, so it must own its
// data and not refer to locals of the caller.
void runBlocking(const abstract_workflow::ExecutionContextBase& context, const Environment& environment,
                 std::function<void()> step) {
    ThreadPool* pool = environment.blockingExecutor();
    // Three cases run in place: no pool, no coroutine to suspend, or a thread that already belongs
    // to the pool and may block. Exceptions then pass directly, and a stop cannot cut the wait
    // short.
    if (!pool || !context.yield || pool->ioContext().get_executor().running_in_this_thread()) {
        step();
        return;
    }
    // The outcome travels beside the handler: Boost 1.81's yield context
    // dereferences a handler's empty exception_ptr.
    auto outcome = std::make_shared<std::exception_ptr>();
    // The coroutine is suspended inside this call and continues on the executor associated with
    // its handler. The completion signature is void(), the error being left in outcome.
    asio::async_initiate<const asio::yield_context&, void()>(
        OffloadInitiation{pool, outcome}, abstract_workflow::asioYield(*context.yield), std::move(step));
    // Rethrown on the coroutine's own stack with its original type, so callers can catch it as if
    // the step had run in place.
    if (*outcome) std::rethrow_exception(*outcome);
}

// Unlike runBlocking it has no way to run in place: without a coroutine there is nothing to
// suspend, which is treated as a programming error. What start captures must survive a stopped
// wait, as there.
void runSuspended(const abstract_workflow::ExecutionContextBase& context, std::function<void(Resume)> start) {
    if (!context.yield) throw std::logic_error("runSuspended needs the coroutine of an event");
    auto outcome = std::make_shared<std::exception_ptr>();
    asio::async_initiate<const asio::yield_context&, void()>(
        SuspendInitiation{outcome}, abstract_workflow::asioYield(*context.yield), std::move(start));
    if (*outcome) std::rethrow_exception(*outcome);
}

// To be called only from within a catch block: it rethrows the current exception to learn its
// type, and a bare throw with no exception in flight ends the process through std::terminate. On
// true the caller has to rethrow.
bool unwindingByForce() {
    try {
        throw;
    } catch (const boost::context::detail::forced_unwind&) {
        // Boost.Context throws this to unwind the stack of a fiber that is destroyed while
        // suspended, as when a waiting coroutine is abandoned.
        return true;
    } catch (const abi::__forced_unwind&) {
        // The C++ runtime uses this one for thread cancellation and pthread_exit; a catch (...)
        // that does not rethrow it aborts the process.
        return true;
    } catch (...) {
        return false;
    }
}

// The function's name goes to the log alone, as the exception thrown carries just the UnknownError
// code.
void throwUnknownError(const char* function) {
    ORVO_LOG(error) << function << ": unknown error";
    ORVO_THROW(Exception(workflow::Error::UnknownError));
}

// Sorts an exception by rethrowing it and letting the catch clauses choose. The pointer must not
// be null, since rethrow_exception has no defined behaviour for that. The system_error clause has
// to precede the std::exception one, its base, or codes would never be looked at.
Failure classify(const std::exception_ptr& error) {
    Failure failure;
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        failure.text = e.what();
        // The XML crypto kind is chosen by category, so every code in it counts; the person
        // signature kind by one exact code. Any other code falls to Standard.
        if (e.code().category() == xml::crypto::errorCategory())
            failure.kind = Failure::Kind::XmlCrypto;
        else if (e.code() == workflow::Error::InvalidPersonSignature)
            failure.kind = Failure::Kind::PersonSignature;
        else
            failure.kind = Failure::Kind::Standard;
    } catch (const std::exception& e) {
        failure.kind = Failure::Kind::Standard;
        failure.text = e.what();
    } catch (...) {
        // Something not derived from std::exception, such as a thrown int, has no message to read,
        // so text keeps its initial value.
        failure.kind = Failure::Kind::Other;
    }
    return failure;
}

crypto::CertPtr certificateOf(const crypto::PrivateKeyFactory& key) {
    // The key made by the factory is a temporary and is released at the end of this statement;
    // only the certificate is handed on.
    return key()->certificate();
}

std::vector<char> hashGost(const Environment& environment, const std::vector<char>& data,
                           const std::string& algorithm) {
    auto provider = environment.cryptoProvider();
    // An empty algorithm name becomes a null pointer, which leaves the choice of algorithm to
    // hashData.
    return crypto::hashData(provider, data, algorithm.empty() ? nullptr : algorithm.c_str());
}

std::vector<char> hashGostFromCertificate(const Environment& environment, const std::vector<char>& data,
                                          const crypto::PrivateKeyFactory& key) {
    // The key goes at once: only its certificate's algorithm is wanted.
    const std::string oid = certificateOf(key)->hashAlgorithmOid();
    // The OID is kept in a named string because hashData receives only a pointer into it, which
    // must stay valid during the call.
    return crypto::hashData(environment.cryptoProvider(), data, oid.c_str());
}

std::string hashAlgorithmFromSignature(const Environment& environment, const std::vector<char>& signature) {
    // The answer comes from the signer's certificate, not from the digest algorithm recorded in
    // the message itself.
    return firstSignerCertificate(environment, signature)->hashAlgorithmOid();
}

// Returns the 16 raw digest bytes, not hexadecimal text. Empty data skips the loop and gives the
// digest of the empty message.
std::vector<char> md5(const std::vector<char>& data) {
    constexpr std::size_t kPiece = 4096;
    // Owned by a unique_ptr so that each of the throws below frees the context.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        throw std::runtime_error("md5: OpenSSL refused the digest");
    for (std::size_t offset = 0; offset < data.size(); offset += kPiece) {
        // The last piece is cut to what remains: 10000 bytes are fed as 4096, 4096 and 1808.
        const std::size_t size = std::min(kPiece, data.size() - offset);
        if (EVP_DigestUpdate(context.get(), data.data() + offset, size) != 1)
            throw std::runtime_error("md5: OpenSSL refused the data");
    }
    std::vector<char> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1)
        throw std::runtime_error("md5: OpenSSL refused the digest");
    // The buffer was sized for the longest digest OpenSSL can produce, so it is cut to the length
    // actually written.
    digest.resize(length);
    return digest;
}

crypto::CertPtr parseCertificate(const std::vector<char>& der) {
    return crypto::createCapiCert(der);
}

// The type held by the result depends on the field, so callers have to cast to the type belonging
// to the name they asked for. Names are compared exactly, case included, and an unknown one is an
// invalid "field" argument.
std::any certificateField(const crypto::CertPtr& certificate, const std::string& field) {
    const auto& held = requireCertificate(certificate);
    // A subject without this entry yields an empty string, not an empty std::any.
    if (field == "snils") return held->subjectNameInfo().snils.value_or(std::string());
    if (field == "serial") return held->serialNumber();
    if (field == "not_before") return (held->notBefore());
    if (field == "not_after") return (held->notAfter());
    if (field == "pk_not_before") return (held->privateKeyNotBefore());
    if (field == "pk_not_after") return (held->privateKeyNotAfter());
    ORVO_THROW(Exception(workflow::Error::InvalidArgumentValue) << TagErrorArgumentName("field"));
}

crypto::CertPtr certificateFromDetachedSignature(const Environment& environment,
                                                 const std::vector<char>& signature) {
    return firstSignerCertificate(environment, signature);
}

// Checks the signatures inside the named element, or those of the whole document when elementName
// is empty; namespaceUri matters only in the first case. Each kind other than XmlDsig is handled
// as WS-Security. Failures other than a duplicate Id leave as exceptions, not as false.
bool validateXmlSignatures(const Environment& environment, const DocumentPtr& document, SignatureKind kind,
                           bool keyPeriod, bool answerWhenNone, const std::string& elementName,
                           const std::string& namespaceUri) {
    auto provider = environment.cryptoProvider();
    // Passed on by address, so it is declared outside the try block and outlives each verification
    // call below.
    const auto validator = signerValidator(environment, keyPeriod);
    std::vector<xml::crypto::XmlSignatureCheck> checks;
    try {
        if (!elementName.empty()) {
            const xml::crypto::XmlInput input(document);
            checks = kind == SignatureKind::XmlDsig
                         ? xml::crypto::verifyXmlSignaturesIn(provider, input, namespaceUri, elementName,
                                                              &validator)
                         : xml::crypto::verifyWsSecuritySignaturesIn(provider, input, namespaceUri,
                                                                     elementName, &validator);
        } else {
            auto held = xml::crypto::readData(xml::crypto::XmlInput(document));
            auto root = held->root();
            checks = kind == SignatureKind::XmlDsig
                         ? xml::crypto::verifyXmlSignatures(provider, held, *root, &validator)
                         : xml::crypto::verifyWsSecuritySignatures(provider, held, *root, &validator);
        }
    } catch (const Exception& e) {
        // A referenced Id that several elements carry is a wrapped
        // signature: the document was not what its signer signed.
        if (e.code() != xmldsig::Error::DuplicateId) throw;
        ORVO_LOG(info) << "Статус проверки XML-подписи: " << e.what();
        return false;
    }
    ORVO_LOG(info) << "Статус проверки XML-подписи: " << xml::crypto::verificationResultText(checks);
    // Has to come before all_of, which is true for an empty range: a document without signatures
    // would otherwise pass whatever answerWhenNone says.
    if (checks.empty()) return answerWhenNone;
    // One failed signature spoils the answer: two verified and one not gives false.
    return std::all_of(checks.begin(), checks.end(),
                       [](const auto& check) { return xml::crypto::isSignatureVerified(check); });
}

bool validatePkcs7Signature(const Environment& environment, const std::vector<char>& data,
                            const std::vector<char>& signature) {
    crypto::CmsParser parser(environment.cryptoProvider());
    // A message that carries its content is judged against the data all
    // the same: it verifies only when what it carries is the data.
    std::vector<char> enclosed;
    // Set before parse, because the enclosed content is handed over while the message is being
    // read, possibly in several pieces.
    parser.setContent(
        [&](const char* bytes, std::size_t size) { enclosed.insert(enclosed.end(), bytes, bytes + size); });
    parser.parse(crypto::DataSource(signature));
    if (parser.signers().empty()) return false;
    // A detached message has no content of its own, so the data is supplied now; this must precede
    // verifySigner, which needs the content to compare digests.
    if (parser.detached()) {
        parser.updateContent(data.data(), data.size(), true);
    } else if (enclosed != data) {
        return false;
    }
    auto verdict = parser.verifySigner();
    if (!verdict.ok) return false;
    const auto validator = signerValidator(environment, false);
    // The signature being mathematically right is not enough: the certificate of each signer has
    // to pass as well, so one expired certificate among two signers gives false.
    for (const auto& signer : verdict.signers)
        if (!validator.validate(signer.certificate).valid()) return false;
    return true;
}

// Reads all certificates at once and returns a function that yields them one by one in DER form.
// The function holds only the list, so the document may change or go away in the meantime. A type
// other than "smev3" is read as WS-Security.
std::function<std::any()> signatureCertificates(const Environment& environment, const DocumentPtr& document,
                                                const std::string& type) {
    environment.cryptoProvider();
    auto held = xml::crypto::readData(xml::crypto::XmlInput(document));
    std::vector<crypto::CertPtr> certificates =
        type == "smev3" ? xmldsig::XmlSignature(held->dom()).signerCertificates()
                        : xmldsig::WsSecuritySignature(held->dom()).signerCertificates();
    // A copy of the enumerator copies the list and the position with it.
    return [certificates = std::move(certificates), position = std::size_t{0}]() mutable -> std::any {
        // The end is shown by an empty std::any and stays so: with two certificates the calls give
        // first, second, empty, empty.
        if (position >= certificates.size()) return {};
        return certificates[position++]->der();
    };
}

// Prepares the check without running it. Settings are read from the environment now, and the
// returned function owns its validator and certificate, so it can run later on a pool thread, even
// after a stopped wait.
std::function<void()> signingCertificateCheck(const Environment& environment,
                                              const crypto::CertPtr& certificate) {
    crypto::CertChainSettings chain;
    if (const auto& settings = environment.certificateChainSettings()) chain = *settings;
    auto validator = std::make_shared<crypto::CertValidator>(crypto::CertValidator::forSigning(chain));
    if (!environment.certificateChainCheck()) {
        // Starts from the settings of the signing validator and removes the chain bit alone, so
        // its remaining checks stay in force.
        auto settings = validator->settings();
        settings.flags &= ~crypto::CertValidator::kCheckChain;
        validator = std::make_shared<crypto::CertValidator>(std::move(settings));
        ORVO_LOG(warning)
            << "the chain check of signing certificates is off: the signer is not checked for trust";
    }
    // The function returns nothing, so a refusal can reach the signing step only as an exception.
    return [validator, certificate] { validator->check(certificate); };
}

void checkSigningCertificate(const abstract_workflow::ExecutionContextBase& context,
                             const Environment& environment, const crypto::CertPtr& certificate) {
    runBlocking(context, environment, signingCertificateCheck(environment, certificate));
}

// Everything one XML signing needs, kept alive by the step that uses it. The options point at the
// result member of the same object, so a job is shared by pointer and must not be copied or moved
// once makeJob has filled it.
struct XmlSignJob {
    DocumentPtr document;
    std::shared_ptr<xml::Document> result;
    xml::crypto::XmlSignOptions options;
    std::optional<xml::crypto::SignatureTarget> target;  // resolved when signing when absent
};

namespace {

std::shared_ptr<XmlSignJob> makeJob(const DocumentPtr& document, const std::string& id,
                                    const std::vector<std::string>& transforms) {
    auto job = std::make_shared<XmlSignJob>();
    job->document = document;
    // Only the address of the transform list is stored, so callers have to pass a list that
    // outlives the job.
    job->options.references.push_back({id, &transforms});
    job->options.position = 1;
    job->options.data.input = document;
    job->options.data.output = &job->result;
    return job;
}

}  // namespace

// Besides building the job it finds the element that will receive the signature and reports its
// name in parentName, so the caller learns it before any key is used. The options must be complete
// before the target is resolved from them.
std::shared_ptr<XmlSignJob> prepareSmev3(const DocumentPtr& document, const std::string& id,
                                         const std::string& ns, const std::string& tag,
                                         const ElementPtr& signatureElement, std::string& parentName) {
    auto job = makeJob(document, id, xmldsig::smevTransforms());
    // Empty tag or ns leaves the corresponding option at its default instead of searching for an
    // empty name.
    if (!tag.empty()) job->options.parentName = tag;
    if (!ns.empty()) job->options.parentNamespace = ns;
    job->options.parentElement = signatureElement;
    job->target = xml::crypto::getXmlAndParentSignatureEl(job->options);
    const auto* element = job->target->parent->domElement();
    const XMLCh* local = element->getLocalName();
    // getLocalName is null for nodes created without namespace support, hence the fallback to the
    // node name. For "soap:Body" the local name is "Body", the unprefixed form that
    // isOrganisationSignatureParent compares.
    parentName = xml::toUtf8(local ? local : element->getNodeName());
    return job;
}

// Leaves target empty, so the place given by the XPath is looked up during signing, in the step
// signXml runs.
std::shared_ptr<XmlSignJob> prepareEnveloped(const DocumentPtr& document, const std::string& id,
                                             const std::string& xpath) {
    auto job = makeJob(document, id, xmldsig::envelopedTransforms());
    job->options.parentXpath = xpath;
    return job;
}

// Consumes the key: the job's step is meant to run once, as a second run would find the key moved
// away. A null check means that no check is made.
void signXml(const abstract_workflow::ExecutionContextBase& context, const Environment& environment,
             const std::shared_ptr<XmlSignJob>& job, crypto::PrivateKeyPtr key, std::function<void()> check) {
    ORVO_LOG(debug) << "signing xml by csp";
    // std::function needs a copyable callable and the lambda's captures are const, so the key sits
    // behind a shared_ptr from which the step can still move it out.
    auto signer = std::make_shared<crypto::PrivateKeyPtr>(std::move(key));
    runBlocking(context, environment, [job, signer, check = std::move(check)] {
        // The key copy goes with the signing, whether it succeeds or not.
        auto used = std::move(*signer);
        // Runs in the same step, just before signing; if it throws, nothing is signed and the key
        // is released by the unwinding.
        if (check) check();
        if (job->target)
            xml::crypto::xmldsigSign(std::move(used), job->options, *job->target);
        else
            xml::crypto::xmldsigSign(std::move(used), job->options);
    });
}

void signWsSecurity(const abstract_workflow::ExecutionContextBase& context, const Environment& environment,
                    const DocumentPtr& document, crypto::PrivateKeyPtr key, std::function<void()> check) {
    // Like XmlSignJob, its options refer to its own result member, so it too stays in one place
    // behind a shared_ptr.
    struct Job {
        DocumentPtr document;
        std::shared_ptr<xml::Document> result;
        xml::crypto::WssSignOptions options;
        crypto::PrivateKeyPtr key;
    };
    auto job = std::make_shared<Job>();
    job->document = document;
    job->options.data.input = document;
    job->options.data.output = &job->result;
    job->key = std::move(key);
    runBlocking(context, environment, [job, check = std::move(check)] {
        // Moving the key out ties its life to this call, though the job itself may be held longer.
        auto used = std::move(job->key);
        if (check) check();
        xml::crypto::wssSign(job->options, std::move(used));
    });
}

std::vector<char> signCms(const abstract_workflow::ExecutionContextBase& context,
                          const Environment& environment, const std::vector<char>& data,
                          crypto::PrivateKeyPtr key, bool detached, std::function<void()> check) {
    struct Job {
        std::vector<char> data;
        std::vector<char> message;
        crypto::PrivateKeyPtr key;
        crypto::cms::SignOptions options;
    };
    auto job = std::make_shared<Job>();
    // Copied, because after a stop the caller's vector may be gone while the step is still
    // signing.
    job->data = data;
    job->key = std::move(key);
    job->options.detached = detached;
    // Puts the signer's certificate in the message, where firstSignerCertificate can later find
    // it.
    job->options.includeCertificate = true;
    job->options.cades = true;
    runBlocking(context, environment, [job, check = std::move(check)] {
        auto used = std::move(job->key);
        if (check) check();
        // The output is passed by reference into the job, so even an abandoned step writes to
        // memory it owns.
        crypto::cms::sign(std::move(used), crypto::DataSource(job->data), std::ref(job->message),
                          job->options);
    });
    // Reached only when the step has ended without error, so no pool thread is still writing the
    // message that is moved out here.
    return std::move(job->message);
}

// Exact comparison with local names: "soap:Body" or "body" does not match.
bool isOrganisationSignatureParent(const std::string& parentName) {
    return parentName == "CallerInformationSystemSignature" || parentName == "RecordSignature" ||
           parentName == "RoutingSignature" || parentName == "Body";
}

// For message "Signed", id "7" and type "A" the text is "Signed. workflow_id = 7, workflow_type =
// A"; a certificate id, when present, is added after a comma.
std::string journalDescription(const std::string& message, const JournalIdentity& identity) {
    std::string text =
        message + ". workflow_id = " + identity.workflowId + ", workflow_type = " + identity.workflowType;
    if (identity.certificateId) text += ", certificate_id = " + *identity.certificateId;
    return text;
}

void writeJournalRecord(const abstract_workflow::ExecutionContextBase& context,
                        const Environment& environment, int severity, std::uint32_t code,
                        const std::string& description, const std::optional<std::string>& personId) {
    auto client = environment.journalClient();
    if (!client) throw std::runtime_error("the run-time has no journal client");
    const auto level = static_cast<journal::proto::Severity>(severity);
    // Outside a coroutine the write is made synchronously and blocks the calling thread until it
    // returns.
    if (!context.yield) {
        client->writeToJournal(level, journal::proto::CRYPTO, code, description, personId);
        return;
    }
    // All values are captured by copy, since the client may still be using them after a stop has
    // ended this call.
    runSuspended(context, [client, level, code, description, personId](Resume resume) {
        // The client's bool is not passed on: the wait ends without an error once the callback
        // comes, whatever the bool says.
        client->asyncWriteToJournal([resume](bool) { resume(nullptr); }, level, journal::proto::CRYPTO, code,
                                    description, personId);
    });
}

// To be called from a catch block, as it inspects and describes the current exception. It logs the
// failure and returns, so the workflow goes on without the record; only a forced unwind is
// rethrown.
void logJournalFailure(std::uint32_t code) {
    if (unwindingByForce()) throw;
    ORVO_LOG(error) << "error writing to journal for event "
                    << journal::eventName(journal::proto::CRYPTO, code) << " "
                    << boost::current_exception_diagnostic_information();
}

}  // namespace nuvex::orvo::workflow::crypto_actions
