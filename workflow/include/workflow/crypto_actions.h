// The crypto actions: key providers and the certificate behind them, XML
// signatures for SMEV 3, WS-Security (SMEV 2) and plain enveloped ones, CMS
// signatures of attachments, local checks of received signatures, GOST and
// MD5 hashes, and certificates read from DER bytes or a CMS signature.
//
// The classes are thin: they read their arguments, reach the environment of
// the workflow's run-time and call the functions of crypto_actions below
// (defined in src/crypto_actions.cpp, which keeps the XML and crypto layers
// out of this header). None keeps state between calls.
//
// Signing, the check of the signing certificate and the journal writes are
// blocking work: when the environment has a blocking executor they run there
// while the workflow's coroutine waits (Environment::setBlockingExecutor).
// Each offloaded step holds shares of what it works on (document, key copy,
// options), so a workflow stopped meanwhile leaves nothing dangling: its wait
// is cancelled and the step finishes on its own. Everything else runs on the
// workflow's strand.
//
// Every signing attempt writes one audit record to the platform's journal.
// The record names the workflow and, when the traits provide them, the
// person and the certificate of its data:
//   static std::optional<boost::uuids::uuid> Traits::journalPersonId(const WorkflowData&);
//   static std::optional<boost::uuids::uuid> Traits::journalCertificateId(const WorkflowData&);
// A failed journal write is logged and never fails the signing.
#pragma once

#include "abstract_workflow/functor.h"
#include "abstract_workflow/parser.h"
#include "abstract_workflow/workflow.h"
#include "crypto/fwd.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/log.h"
#include "workflow/argumentless_actions.h"
#include "workflow/environment.h"

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuvex::orvo::xml {
class Document;
class Element;
}  // namespace nuvex::orvo::xml

namespace nuvex::orvo::workflow::crypto_actions {

using DocumentPtr = std::shared_ptr<xml::Document>;
using ElementPtr = std::shared_ptr<xml::Element>;

// Runs `step` on the environment's blocking executor while the coroutine of
// `context` waits, and rethrows its failure here; in place when there is no
// executor, no coroutine, or when already on the executor. A stop of the
// workflow cancels the wait (boost::system::system_error with
// operation_aborted); the step then finishes without anyone waiting.
void runBlocking(const abstract_workflow::ExecutionContextBase& context, const Environment& environment,
                 std::function<void()> step);

// Waits, with the coroutine of `context` suspended and no thread held, for
// an operation that ends on a thread of its own (a platform call, which
// ends on the transport's threads): `start` begins it and gives its end, the
// failure or null, to the function it is handed, once; the failure is
// rethrown here. A stop of the workflow cancels the wait as runBlocking's
// does. REQUIRES: context.yield.
using Resume = std::function<void(std::exception_ptr)>;
void runSuspended(const abstract_workflow::ExecutionContextBase& context, std::function<void(Resume)> start);

// REQUIRES: inside a catch handler. True while a coroutine or a thread is
// being unwound by force, which must go on unchanged.
bool unwindingByForce();
// Logs "unknown error" under `function` and throws workflow error 6.
[[noreturn]] void throwUnknownError(const char* function);

// A caught failure of a signing action, told apart outside the handler: the
// coroutine may not wait inside a catch handler (it could resume on another
// thread, whose record of the exceptions being handled is not this one's).
struct Failure {
    enum class Kind { XmlCrypto, PersonSignature, Standard, Other };
    Kind kind = Kind::Other;
    std::string text;  // what() of a standard exception
};
Failure classify(const std::exception_ptr& error);

// Key providers.
crypto::CertPtr certificateOf(const crypto::PrivateKeyFactory& key);

// Hashes.
std::vector<char> hashGost(const Environment& environment, const std::vector<char>& data,
                           const std::string& algorithm);
std::vector<char> hashGostFromCertificate(const Environment& environment, const std::vector<char>& data,
                                          const crypto::PrivateKeyFactory& key);
std::string hashAlgorithmFromSignature(const Environment& environment, const std::vector<char>& signature);
std::vector<char> md5(const std::vector<char>& data);

// Certificates.
crypto::CertPtr parseCertificate(const std::vector<char>& der);
std::any certificateField(const crypto::CertPtr& certificate, const std::string& field);
crypto::CertPtr certificateFromDetachedSignature(const Environment& environment,
                                                 const std::vector<char>& signature);

// Validation. Signer certificates are checked for their validity period (or,
// with `keyPeriod`, the private-key usage period), for the key usages of a
// qualified signature and, while the environment's chain check is on, for a
// chain to a trusted root.
enum class SignatureKind { XmlDsig, WsSecurity };
bool validateXmlSignatures(const Environment& environment, const DocumentPtr& document, SignatureKind kind,
                           bool keyPeriod, bool answerWhenNone, const std::string& elementName,
                           const std::string& namespaceUri);
bool validatePkcs7Signature(const Environment& environment, const std::vector<char>& data,
                            const std::vector<char>& signature);
std::function<std::any()> signatureCertificates(const Environment& environment, const DocumentPtr& document,
                                                const std::string& type);

// Signing.
//
// The check before a key signs, with the environment's chain setting:
// crypto error 9 without a certificate, otherwise the workflow error of the
// failing status (26, 28 or 32) carrying the status text.
void checkSigningCertificate(const abstract_workflow::ExecutionContextBase& context,
                             const Environment& environment, const crypto::CertPtr& certificate);
// The same check as a step that the signing functions below run on the
// blocking pool just before the key signs, in the signing's own hand-off.
std::function<void()> signingCertificateCheck(const Environment& environment,
                                              const crypto::CertPtr& certificate);

// What one XML signature is made of; opaque here.
struct XmlSignJob;
// The SMEV 3 signature of reference `id` below the parent element (the given
// one, else the single `tag` in `ns`): resolves the parent at once and
// stores its local name in `parentName`.
std::shared_ptr<XmlSignJob> prepareSmev3(const DocumentPtr& document, const std::string& id,
                                         const std::string& ns, const std::string& tag,
                                         const ElementPtr& signatureElement, std::string& parentName);
// The enveloped signature of reference `id` below the one element that the
// XPath selects; the parent is resolved when it signs.
std::shared_ptr<XmlSignJob> prepareEnveloped(const DocumentPtr& document, const std::string& id,
                                             const std::string& xpath);
void signXml(const abstract_workflow::ExecutionContextBase& context, const Environment& environment,
             const std::shared_ptr<XmlSignJob>& job, crypto::PrivateKeyPtr key,
             std::function<void()> check = {});
void signWsSecurity(const abstract_workflow::ExecutionContextBase& context, const Environment& environment,
                    const DocumentPtr& document, crypto::PrivateKeyPtr key, std::function<void()> check = {});
std::vector<char> signCms(const abstract_workflow::ExecutionContextBase& context,
                          const Environment& environment, const std::vector<char>& data,
                          crypto::PrivateKeyPtr key, bool detached, std::function<void()> check = {});

// The journal.
inline constexpr int kJournalInfo = 0;
inline constexpr int kJournalError = 2;
inline constexpr std::uint32_t kPersonalSignatureEvent = 0;      // "Подпись ЭП-СП"
inline constexpr std::uint32_t kOrganisationSignatureEvent = 2;  // "Подпись ЭП-ОВ"
inline constexpr std::uint32_t kAttachmentSignatureEvent = 3;    // "Подпись вложений PKCS7"

inline constexpr char kRequestSigned[] = "Запрос успешно подписан";
inline constexpr char kRequestSigningFailed[] = "Ошибка подписи запроса";
inline constexpr char kAttachmentSigned[] = "Вложение успешно подписано PKCS7";
inline constexpr char kAttachmentSigningFailed[] = "Ошибка подписи вложения PKCS7";

// Whether a signature placed in an element of this local name is the
// organisation's ("ЭП-ОВ") rather than a person's ("ЭП-СП").
bool isOrganisationSignatureParent(const std::string& parentName);

struct JournalIdentity {
    std::string workflowId;
    std::string workflowType;
    std::optional<std::string> personId;
    std::optional<std::string> certificateId;
};
// "<message>. workflow_id = <id>, workflow_type = <type>" and the
// certificate id when known.
std::string journalDescription(const std::string& message, const JournalIdentity& identity);
// Writes one CRYPTO record, waiting suspended for the platform inside an
// event; may throw.
void writeJournalRecord(const abstract_workflow::ExecutionContextBase& context,
                        const Environment& environment, int severity, std::uint32_t code,
                        const std::string& description, const std::optional<std::string>& personId);
// REQUIRES: inside a catch handler. Logs the failed write of event `code`;
// a forced unwind is rethrown.
void logJournalFailure(std::uint32_t code);

}  // namespace nuvex::orvo::workflow::crypto_actions

namespace nuvex::orvo::workflow::action {

namespace detail {

template <class Traits>
std::optional<std::string> journalPersonId(const typename Traits::WorkflowData& data) {
    if constexpr (requires { Traits::journalPersonId(data); }) {
        if (auto id = Traits::journalPersonId(data)) return boost::uuids::to_string(*id);
    }
    return std::nullopt;
}

template <class Traits>
std::optional<std::string> journalCertificateId(const typename Traits::WorkflowData& data) {
    if constexpr (requires { Traits::journalCertificateId(data); }) {
        if (auto id = Traits::journalCertificateId(data)) return boost::uuids::to_string(*id);
    }
    return std::nullopt;
}

// One audit record of a signing attempt of `workflow`; never throws, except
// for a forced unwind.
template <class Traits>
void writeJournal(Context<Traits>& context, const WorkflowPtr<Traits>& workflow, int severity,
                  std::uint32_t code, const std::string& message) {
    try {
        if (!workflow) ORVO_THROW(Exception(abstract_workflow::Error::WorkflowNotStarted));
        crypto_actions::JournalIdentity identity;
        workflow->withData([&](const typename Traits::WorkflowData& data) {
            identity.personId = journalPersonId<Traits>(data);
            identity.certificateId = journalCertificateId<Traits>(data);
        });
        identity.workflowId = boost::uuids::to_string(workflow->id());
        identity.workflowType = workflow->chart()->type;
        const Environment& environment = environmentOf(*workflow);
        crypto_actions::writeJournalRecord(context, environment, severity, code,
                                           crypto_actions::journalDescription(message, identity),
                                           identity.personId);
    } catch (...) {
        crypto_actions::logJournalFailure(code);
    }
}

// " ЭП-ОВ" with code 2 for the organisation's tags, " ЭП-СП" with code 0
// otherwise.
template <class Traits>
void writeSignatureJournal(Context<Traits>& context, const WorkflowPtr<Traits>& workflow, int severity,
                           const std::string& message, const std::string& parentName) {
    const bool organisation = crypto_actions::isOrganisationSignatureParent(parentName);
    writeJournal(
        context, workflow, severity,
        organisation ? crypto_actions::kOrganisationSignatureEvent : crypto_actions::kPersonalSignatureEvent,
        message + (organisation ? " ЭП-ОВ" : " ЭП-СП"));
}

// Runs the steps of one XML signing action and journals its outcome. The
// parent name is the one found so far when a step fails; `xmlErrorParent` is
// the one the journal uses for errors of the XML layer.
template <class Traits, class Steps>
void xmlSigningAttempt(Context<Traits>& context, const WorkflowPtr<Traits>& journalWorkflow,
                       const std::string& parentName, const std::optional<std::string>& xmlErrorParent,
                       const char* function, Steps steps) {
    std::exception_ptr error;
    try {
        steps();
    } catch (...) {
        if (crypto_actions::unwindingByForce()) throw;
        error = std::current_exception();
    }
    if (!error) {
        writeSignatureJournal(context, journalWorkflow, crypto_actions::kJournalInfo,
                              crypto_actions::kRequestSigned, parentName);
        return;
    }
    using Kind = crypto_actions::Failure::Kind;
    const std::string failed = crypto_actions::kRequestSigningFailed;
    const auto failure = crypto_actions::classify(error);
    switch (failure.kind) {
        case Kind::XmlCrypto: {
            const Exception invalid(workflow::Error::InvalidXmlFormat);
            writeSignatureJournal(context, journalWorkflow, crypto_actions::kJournalError,
                                  failed + ". " + invalid.what(), xmlErrorParent.value_or(parentName));
            ORVO_THROW(invalid);
        }
        case Kind::PersonSignature:
            writeSignatureJournal(context, journalWorkflow, crypto_actions::kJournalError,
                                  failed + ". " + failure.text, std::string());
            std::rethrow_exception(error);
        case Kind::Standard:
            writeSignatureJournal(context, journalWorkflow, crypto_actions::kJournalError,
                                  failed + ". " + failure.text, parentName);
            std::rethrow_exception(error);
        case Kind::Other:
            break;
    }
    writeSignatureJournal(context, journalWorkflow, crypto_actions::kJournalError, failed, parentName);
    crypto_actions::throwUnknownError(function);
}

}  // namespace detail

// Key providers and the certificate behind them.

template <class Traits>
class CurrentPersonPrivateKey
    : public abstract_workflow::Functor<Traits, CurrentPersonPrivateKey<Traits>, ArgList<WorkflowPtr<Traits>>,
                                        crypto::PrivateKeyFactory> {
public:
    static constexpr const char* kName = "current_person_private_key";
    CurrentPersonPrivateKey() : CurrentPersonPrivateKey::Functor({"workflow"}) {
        this->setDefaultArgument("workflow", WorkflowPtr<Traits>());
    }
    crypto::PrivateKeyFactory operator()(Context<Traits>& context,
                                         const WorkflowPtr<Traits>& workflow) const {
        return keyProvider(workflow ? workflow : context.workflow, KeySlot::Person);
    }
};

// The "workflow" argument is declared for definitions that name it; the key
// is the one of the context's run-time (within a session both are one).
template <class Traits>
class XsdUnitPersonPrivateKey
    : public abstract_workflow::Functor<Traits, XsdUnitPersonPrivateKey<Traits>, ArgList<WorkflowPtr<Traits>>,
                                        crypto::PrivateKeyFactory> {
public:
    static constexpr const char* kName = "xsd_unit_person_private_key";
    XsdUnitPersonPrivateKey() : XsdUnitPersonPrivateKey::Functor({"workflow"}) {
        this->setDefaultArgument("workflow", WorkflowPtr<Traits>());
    }
    crypto::PrivateKeyFactory operator()(Context<Traits>& context, const WorkflowPtr<Traits>&) const {
        return keyProvider(context.workflow, KeySlot::XsdUnitPerson);
    }
};

template <class Traits>
class GetCertificate
    : public abstract_workflow::Functor<Traits, GetCertificate<Traits>, ArgList<crypto::PrivateKeyFactory>,
                                        crypto::CertPtr> {
public:
    static constexpr const char* kName = "get_certificate";
    GetCertificate() : GetCertificate::Functor({"key"}) {}
    crypto::CertPtr operator()(Context<Traits>&, const crypto::PrivateKeyFactory& key) const {
        return crypto_actions::certificateOf(key);
    }
};

// XML signing.

template <class Traits>
class Smev3Signature : public abstract_workflow::Functor<
                           Traits, Smev3Signature<Traits>,
                           ArgList<crypto_actions::DocumentPtr, std::string, crypto::PrivateKeyFactory,
                                   std::string, std::string, crypto_actions::ElementPtr, WorkflowPtr<Traits>>,
                           crypto_actions::DocumentPtr> {
public:
    static constexpr const char* kName = "smev3_signature";
    // The message-exchange types of SMEV 3, version 1.1.
    static constexpr const char* kDefaultNamespace =
        "urn://x-artefacts-smev-gov-ru/services/message-exchange/types/1.1";

    Smev3Signature()
        : Smev3Signature::Functor({"xml", "id", "key", "ns", "tag", "signature_element", "workflow"}) {
        this->setDefaultArgument("ns", std::string(kDefaultNamespace));
        this->setDefaultArgument("tag", std::string("CallerInformationSystemSignature"));
        this->setDefaultArgument("signature_element", crypto_actions::ElementPtr());
        this->setDefaultArgument("workflow", WorkflowPtr<Traits>());
    }

    crypto_actions::DocumentPtr operator()(Context<Traits>& context, const crypto_actions::DocumentPtr& xml,
                                           const std::string& id, const crypto::PrivateKeyFactory& key,
                                           const std::string& ns, const std::string& tag,
                                           const crypto_actions::ElementPtr& signatureElement,
                                           const WorkflowPtr<Traits>& workflow) const {
        const WorkflowPtr<Traits> journalWorkflow = workflow ? workflow : context.workflow;
        std::string parentName;
        detail::xmlSigningAttempt(context, journalWorkflow, parentName, std::nullopt, kName, [&] {
            auto job = crypto_actions::prepareSmev3(xml, id, ns, tag, signatureElement, parentName);
            const Environment& environment = environmentOf(*context.workflow);
            if (parentName == "CallerInformationSystemSignature") {
                ORVO_LOG(info) << "Проверка подписи ЭП-СП перед подписью ЭП-ОВ";
                if (!crypto_actions::validateXmlSignatures(environment, xml,
                                                           crypto_actions::SignatureKind::XmlDsig, true, true,
                                                           "PersonalSignature", ns))
                    ORVO_THROW(Exception(workflow::Error::InvalidPersonSignature)
                               << TagErrorDetails("Подпись ЭП-СП не верна для ссылки: " + id));
            }
            auto signer = key();
            auto check = crypto_actions::signingCertificateCheck(environment, signer->certificate());
            crypto_actions::signXml(context, environment, job, std::move(signer), std::move(check));
        });
        return xml;
    }
};

template <class Traits>
class WsSecuritySignature
    : public abstract_workflow::Functor<Traits, WsSecuritySignature<Traits>,
                                        ArgList<crypto_actions::DocumentPtr, crypto::PrivateKeyFactory>,
                                        crypto_actions::DocumentPtr> {
public:
    static constexpr const char* kName = "ws_security_signature";
    WsSecuritySignature() : WsSecuritySignature::Functor({"xml", "key"}) {}

    crypto_actions::DocumentPtr operator()(Context<Traits>& context, const crypto_actions::DocumentPtr& xml,
                                           const crypto::PrivateKeyFactory& key) const {
        // The organisation signs the Body; the XML layer's refusals are
        // journalled as the person's, as the journal has always had them.
        const std::string parentName = "Body";
        detail::xmlSigningAttempt(context, context.workflow, parentName, std::string(), kName, [&] {
            auto signer = key();
            const Environment& environment = environmentOf(*context.workflow);
            ORVO_LOG(info) << "Проверка подписи ЭП-СП перед подписью ЭП-ОВ";
            if (!crypto_actions::validateXmlSignatures(environment, xml,
                                                       crypto_actions::SignatureKind::XmlDsig, true, true,
                                                       std::string(), std::string()))
                ORVO_THROW(Exception(workflow::Error::InvalidPersonSignature)
                           << TagErrorDetails("Подпись ЭП-СП не верна"));
            auto check = crypto_actions::signingCertificateCheck(environment, signer->certificate());
            crypto_actions::signWsSecurity(context, environment, xml, std::move(signer), std::move(check));
        });
        return xml;
    }
};

template <class Traits>
class XmlDsign
    : public abstract_workflow::Functor<
          Traits, XmlDsign<Traits>,
          ArgList<crypto_actions::DocumentPtr, std::string, crypto::PrivateKeyFactory, std::string>,
          crypto_actions::DocumentPtr> {
public:
    static constexpr const char* kName = "xml_dsign";
    XmlDsign() : XmlDsign::Functor({"xml", "id", "key", "sig_place_xpath"}) {}

    crypto_actions::DocumentPtr operator()(Context<Traits>& context, const crypto_actions::DocumentPtr& xml,
                                           const std::string& id, const crypto::PrivateKeyFactory& key,
                                           const std::string& xpath) const {
        detail::xmlSigningAttempt(context, context.workflow, std::string(), std::nullopt, kName, [&] {
            auto job = crypto_actions::prepareEnveloped(xml, id, xpath);
            auto signer = key();
            const Environment& environment = environmentOf(*context.workflow);
            auto check = crypto_actions::signingCertificateCheck(environment, signer->certificate());
            crypto_actions::signXml(context, environment, job, std::move(signer), std::move(check));
        });
        return xml;
    }
};

// CMS.

template <class Traits>
class Pkcs7Signature : public abstract_workflow::Functor<
                           Traits, Pkcs7Signature<Traits>,
                           ArgList<std::vector<char>, crypto::PrivateKeyFactory, bool, WorkflowPtr<Traits>>,
                           std::vector<char>> {
public:
    static constexpr const char* kName = "pkcs7_signature";
    Pkcs7Signature() : Pkcs7Signature::Functor({"data", "key", "detached", "workflow"}) {
        this->setDefaultArgument("detached", true);
        this->setDefaultArgument("workflow", WorkflowPtr<Traits>());
    }

    std::vector<char> operator()(Context<Traits>& context, const std::vector<char>& data,
                                 const crypto::PrivateKeyFactory& key, bool detached,
                                 const WorkflowPtr<Traits>& workflow) const {
        const WorkflowPtr<Traits> journalWorkflow = workflow ? workflow : context.workflow;
        std::vector<char> message;
        std::exception_ptr error;
        try {
            auto signer = key();
            const Environment& environment = environmentOf(*context.workflow);
            auto check = crypto_actions::signingCertificateCheck(environment, signer->certificate());
            message = crypto_actions::signCms(context, environment, data, std::move(signer), detached,
                                              std::move(check));
        } catch (...) {
            if (crypto_actions::unwindingByForce()) throw;
            error = std::current_exception();
        }
        if (!error) {
            detail::writeJournal(context, journalWorkflow, crypto_actions::kJournalInfo,
                                 crypto_actions::kAttachmentSignatureEvent,
                                 crypto_actions::kAttachmentSigned);
            return message;
        }
        const std::string failed = crypto_actions::kAttachmentSigningFailed;
        const auto failure = crypto_actions::classify(error);
        if (failure.kind != crypto_actions::Failure::Kind::Other) {
            detail::writeJournal(context, journalWorkflow, crypto_actions::kJournalError,
                                 crypto_actions::kAttachmentSignatureEvent, failed + ". " + failure.text);
            std::rethrow_exception(error);
        }
        detail::writeJournal(context, journalWorkflow, crypto_actions::kJournalError,
                             crypto_actions::kAttachmentSignatureEvent, failed);
        crypto_actions::throwUnknownError(kName);
    }
};

// Validation.

template <class Traits>
class ValidateSmev3Signature
    : public abstract_workflow::Functor<Traits, ValidateSmev3Signature<Traits>,
                                        ArgList<crypto_actions::DocumentPtr, std::string, std::string>,
                                        bool> {
public:
    static constexpr const char* kName = "validate_smev3_signature";
    ValidateSmev3Signature() : ValidateSmev3Signature::Functor({"xml", "smev3_signature", "ns"}) {
        this->setDefaultArgument("smev3_signature", std::string("SMEVSignature"));
    }
    bool operator()(Context<Traits>& context, const crypto_actions::DocumentPtr& xml,
                    const std::string& element, const std::string& ns) const {
        return crypto_actions::validateXmlSignatures(environmentOf(*context.workflow), xml,
                                                     crypto_actions::SignatureKind::XmlDsig, false, false,
                                                     element, ns);
    }
};

template <class Traits>
class ValidateWsSecuritySignature
    : public abstract_workflow::Functor<Traits, ValidateWsSecuritySignature<Traits>,
                                        ArgList<crypto_actions::DocumentPtr>, bool> {
public:
    static constexpr const char* kName = "validate_wssecurity_signature";
    ValidateWsSecuritySignature() : ValidateWsSecuritySignature::Functor({"xml"}) {}
    bool operator()(Context<Traits>& context, const crypto_actions::DocumentPtr& xml) const {
        return crypto_actions::validateXmlSignatures(environmentOf(*context.workflow), xml,
                                                     crypto_actions::SignatureKind::WsSecurity, false, false,
                                                     std::string(), std::string());
    }
};

template <class Traits>
class ValidatePkcs7Signature
    : public abstract_workflow::Functor<Traits, ValidatePkcs7Signature<Traits>,
                                        ArgList<std::vector<char>, std::vector<char>>, bool> {
public:
    static constexpr const char* kName = "validate_pkcs7_signature";
    ValidatePkcs7Signature() : ValidatePkcs7Signature::Functor({"data", "signature"}) {}
    bool operator()(Context<Traits>& context, const std::vector<char>& data,
                    const std::vector<char>& signature) const {
        return crypto_actions::validatePkcs7Signature(environmentOf(*context.workflow), data, signature);
    }
};

template <class Traits>
class GetSignatures : public abstract_workflow::Functor<Traits, GetSignatures<Traits>,
                                                        ArgList<crypto_actions::DocumentPtr, std::string>,
                                                        std::function<std::any()>> {
public:
    static constexpr const char* kName = "get_signatures";
    GetSignatures() : GetSignatures::Functor({"xml", "signature_type"}) {
        this->setDefaultArgument("signature_type", std::string("smev2"));
    }
    std::function<std::any()> operator()(Context<Traits>& context, const crypto_actions::DocumentPtr& xml,
                                         const std::string& type) const {
        if (type != "smev3" && type != "smev2")
            ORVO_THROW(Exception(workflow::Error::InvalidArgumentValue)
                       << TagErrorArgumentName("signature_type"));
        return crypto_actions::signatureCertificates(environmentOf(*context.workflow), xml, type);
    }
};

// Hashes.

template <class Traits>
class HashGOST
    : public abstract_workflow::Functor<Traits, HashGOST<Traits>, ArgList<std::vector<char>, std::string>,
                                        std::vector<char>> {
public:
    static constexpr const char* kName = "hash_gost";
    HashGOST() : HashGOST::Functor({"data", "algorithm"}) {
        this->setDefaultArgument("algorithm", std::string());
    }
    std::vector<char> operator()(Context<Traits>& context, const std::vector<char>& data,
                                 const std::string& algorithm) const {
        try {
            if (data.empty())
                ORVO_THROW(Exception(workflow::Error::InvalidArgumentValue) << TagErrorArgumentName("data"));
            return crypto_actions::hashGost(environmentOf(*context.workflow), data, algorithm);
        } catch (const std::exception&) {
            throw;
        } catch (...) {
            if (crypto_actions::unwindingByForce()) throw;
            crypto_actions::throwUnknownError(kName);
        }
    }
};

template <class Traits>
class HashGOSTFromCertificate
    : public abstract_workflow::Functor<Traits, HashGOSTFromCertificate<Traits>,
                                        ArgList<std::vector<char>, crypto::PrivateKeyFactory>,
                                        std::vector<char>> {
public:
    static constexpr const char* kName = "hash_gost_from_certificate";
    HashGOSTFromCertificate() : HashGOSTFromCertificate::Functor({"data", "use_cert"}) {}
    std::vector<char> operator()(Context<Traits>& context, const std::vector<char>& data,
                                 const crypto::PrivateKeyFactory& key) const {
        try {
            if (data.empty())
                ORVO_THROW(Exception(workflow::Error::InvalidArgumentValue) << TagErrorArgumentName("data"));
            return crypto_actions::hashGostFromCertificate(environmentOf(*context.workflow), data, key);
        } catch (const std::exception&) {
            throw;
        } catch (...) {
            if (crypto_actions::unwindingByForce()) throw;
            crypto_actions::throwUnknownError(kName);
        }
    }
};

template <class Traits>
class HashAlgFromSignature : public abstract_workflow::Functor<Traits, HashAlgFromSignature<Traits>,
                                                               ArgList<std::vector<char>>, std::string> {
public:
    static constexpr const char* kName = "hash_alg_from_signature";
    HashAlgFromSignature() : HashAlgFromSignature::Functor({"signature"}) {}
    std::string operator()(Context<Traits>& context, const std::vector<char>& signature) const {
        try {
            if (signature.empty())
                ORVO_THROW(Exception(workflow::Error::InvalidArgumentValue)
                           << TagErrorArgumentName("signature"));
            return crypto_actions::hashAlgorithmFromSignature(environmentOf(*context.workflow), signature);
        } catch (const std::exception&) {
            throw;
        } catch (...) {
            if (crypto_actions::unwindingByForce()) throw;
            crypto_actions::throwUnknownError(kName);
        }
    }
};

template <class Traits>
class HashMD5 : public abstract_workflow::Functor<Traits, HashMD5<Traits>, ArgList<std::vector<char>>,
                                                  std::vector<char>> {
public:
    static constexpr const char* kName = "md5";
    HashMD5() : HashMD5::Functor({"data"}) {}
    std::vector<char> operator()(Context<Traits>&, const std::vector<char>& data) const {
        try {
            if (data.empty())
                ORVO_THROW(Exception(workflow::Error::InvalidArgumentValue) << TagErrorArgumentName("data"));
            return crypto_actions::md5(data);
        } catch (const std::exception&) {
            throw;
        } catch (...) {
            if (crypto_actions::unwindingByForce()) throw;
            crypto_actions::throwUnknownError(kName);
        }
    }
};

// Certificates.

template <class Traits>
class ParseCertificate : public abstract_workflow::Functor<Traits, ParseCertificate<Traits>,
                                                           ArgList<std::vector<char>>, crypto::CertPtr> {
public:
    static constexpr const char* kName = "parse_certificate";
    ParseCertificate() : ParseCertificate::Functor({"data"}) {}
    crypto::CertPtr operator()(Context<Traits>&, const std::vector<char>& data) const {
        return crypto_actions::parseCertificate(data);
    }
};

template <class Traits>
class CertificateField : public abstract_workflow::Functor<Traits, CertificateField<Traits>,
                                                           ArgList<crypto::CertPtr, std::string>, std::any> {
public:
    static constexpr const char* kName = "certificate_field";
    CertificateField() : CertificateField::Functor({"certificate", "field"}) {}
    std::any operator()(Context<Traits>&, const crypto::CertPtr& certificate,
                        const std::string& field) const {
        return crypto_actions::certificateField(certificate, field);
    }
};

template <class Traits>
class CertificateFromPkcs7DetachedSignature
    : public abstract_workflow::Functor<Traits, CertificateFromPkcs7DetachedSignature<Traits>,
                                        ArgList<std::vector<char>>, crypto::CertPtr> {
public:
    static constexpr const char* kName = "certificate_from_pkcs7_detached_signature";
    CertificateFromPkcs7DetachedSignature() : CertificateFromPkcs7DetachedSignature::Functor({"signature"}) {}
    crypto::CertPtr operator()(Context<Traits>& context, const std::vector<char>& signature) const {
        try {
            if (signature.empty())
                ORVO_THROW(Exception(workflow::Error::InvalidArgumentValue)
                           << TagErrorArgumentName("signature"));
            return crypto_actions::certificateFromDetachedSignature(environmentOf(*context.workflow),
                                                                    signature);
        } catch (const std::exception&) {
            throw;
        } catch (...) {
            if (crypto_actions::unwindingByForce()) throw;
            crypto_actions::throwUnknownError(kName);
        }
    }
};

// Called once by the run-time's constructor.
template <class Traits>
void registerCryptoActions(abstract_workflow::Parser<Traits>& parser) {
    auto& f = parser.functors;
    f.template registerClass<CurrentPersonPrivateKey<Traits>>("current_person_private_key");
    f.template registerClass<WsSecuritySignature<Traits>>("ws_security_signature");
    f.template registerClass<Smev3Signature<Traits>>("smev3_signature");
    f.template registerClass<XmlDsign<Traits>>("xml_dsign");
    f.template registerClass<Pkcs7Signature<Traits>>("pkcs7_signature");
    f.template registerClass<ValidateSmev3Signature<Traits>>("validate_smev3_signature");
    f.template registerClass<ValidateWsSecuritySignature<Traits>>("validate_wssecurity_signature");
    f.template registerClass<XsdUnitPersonPrivateKey<Traits>>("xsd_unit_person_private_key");
    f.template registerClass<HashGOST<Traits>>("hash_gost");
    f.template registerClass<HashGOSTFromCertificate<Traits>>("hash_gost_from_certificate");
    f.template registerClass<HashAlgFromSignature<Traits>>("hash_alg_from_signature");
    f.template registerClass<HashMD5<Traits>>("md5");
    f.template registerClass<GetSignatures<Traits>>("get_signatures");
    f.template registerClass<ValidatePkcs7Signature<Traits>>("validate_pkcs7_signature");
    f.template registerClass<ParseCertificate<Traits>>("parse_certificate");
    f.template registerClass<CertificateField<Traits>>("certificate_field");
    f.template registerClass<CertificateFromPkcs7DetachedSignature<Traits>>(
        "certificate_from_pkcs7_detached_signature");
    f.template registerClass<GetCertificate<Traits>>("get_certificate");
}

}  // namespace nuvex::orvo::workflow::action
