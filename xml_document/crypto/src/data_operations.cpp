/*
 * Moves XML documents in and out of the signing and checking operations, checks the signatures
 * below chosen elements, and turns the results into a verdict and Russian text. readData yields
 * the tree to work on, verifyIn finds the named elements in it, and verifyBelow makes one
 * XmlSignatureCheck for each signature found. signatureStatus alone decides the verdict;
 * isSignatureVerified and verificationResultText both go through it, so the flag and the wording
 * agree. writeData is the way out: it hands over the tree itself, replaces a file, or feeds
 * printed bytes to a sink.
 */
#include "xml_crypto/data_operations.h"

#include "crypto/certificate_status.h"
#include "crypto/provider.h"
#include "softcsp/random.h"
#include "utils/exception.h"
#include "utils/system_category.h"
#include "xml_crypto/error.h"
#include "xmldsig/constants.h"
#include "xmldsig/xml_signature.h"

#include <filesystem>
#include <fstream>
#include <utility>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xml::crypto {
namespace {

struct ChainStatusRow {
    // A bit number, not a mask: chainStatusText shifts 1u by it, so it must stay below 32.
    unsigned bit;
    const char* text;
};

// In this order, which is not the order of the bits; the texts are the
// system's own (row 15 begins with a Latin "c").
const ChainStatusRow kChainStatusMessages[] = {
    {0, "Недопустимый по времени сертификат или один из сертификатов в цепочке"},
    {1, "Сертификаты в цепочке неправильно вложены по времени"},
    {2, "Аннулировано доверие к данному сертификату или одному из сертификатов в цепочке"},
    {3, "Недействительная подпись данного сертификата или одного из сертификатов в цепочке"},
    {4,
     "Данный сертификат или цепочка сертификатов являются недействительными для предполагаемого "
     "использования"},
    {5, "Цепь доверия сертификатов основана на не имеющем доверия корневом сертификате"},
    {6, "Неизвестно состояние отзыва данного сертификата или одного из сертификатов в цепочке"},
    {7,
     "Один из сертификатов в цепочке доверия был выдан удостоверяющим центром, сертифицированным исходным "
     "сертификатом"},
    {8, "Один из сертификатов использует недействительное расширение"},
    {9,
     "Данный сертификат или один из сертификатов в цепочке доверия использует расширение ограничений "
     "политики, и "
     "один из выданных сертификатов использует запрещенное расширение сопоставления политик или не содержит "
     "требуемого расширения политик выдачи"},
    {10,
     "Данный сертификат или один из сертификатов в цепочке доверия использует расширение основных "
     "ограничений, и "
     "либо этот сертификат не может использоваться для выдачи других сертификатов, либо была превышена длина "
     "цепочки"},
    {11,
     "Данный сертификат или один из сертификатов в цепочке использует недействительное расширение "
     "ограничений "
     "имени"},
    {12,
     "Данный сертификат или один из сертификатов в цепочке использует расширение ограничений имен, которое "
     "содержит неподдерживаемые поля. Минимальное и максимальное значение полей не поддерживаются. Так, "
     "минимум "
     "всегда должен быть равен нулю, а максимум всегда должен отсутствовать"},
    {13,
     "Данный сертификат или один из сертификатов в цепочке доверия использует расширение ограничений имен, и "
     "для "
     "одного из вариантов имени в конечном сертификате пропущено ограничение имени"},
    {14,
     "Данный cертификат или один из сертификатов в цепочке сертификатов имеет расширение ограничений имен и "
     "не "
     "имеет допустимого ограничения имени для одного из вариантов имени в конечном сертификате"},
    {15,
     "Данный сертификат или один из сертификатов в цепочке доверия использует расширение ограничений имен, и "
     "один "
     "из вариантов имени в конечном сертификате исключен явным образом"},
    {24,
     "Состояние отзыва данного сертификата или одного из сертификатов в цепочке доверия — либо \"вне сети\", "
     "либо "
     "\"устарел\""},
    {25,
     "В конечном сертификате не используются никакие результирующие политики выдачи, и один из сертификатов "
     "выдающего удостоверяющего центра содержит расширение ограничений политик с соответствующим "
     "требованием"},
    {26, "Данный сертификат явно не является доверенным"},
    {27, "Данный сертификат не поддерживает критическое расширение"},
    {16, "Цепочка доверия сертификатов не является полной"},
    {17, "Список аннулированных сертификатов недействителен"},
    {18, "Недействительная подпись списка аннулированных сертификатов"},
    {19,
     "Список аннулированных сертификатов, используемый при создании цепочки доверия сертификатов, недопустим "
     "для "
     "этого использования"},
};

// Uses the same code as malformed XML, so the path in the specific message is what tells an
// unreachable file from a bad document.
[[noreturn]] void throwFileAccess(const std::filesystem::path& path) {
    ORVO_THROW(Exception(Error::InvalidXml)
               << SpecificErrorMessage("Ошибка доступа к файлу " + path.string()));
}

// Writes the new file beside the old one (`write` fills the path it is
// given) and renames it over the old, so that the old file stays whole
// until the new one is.
template <class Write>
void replaceFile(const std::filesystem::path& path, Write&& write) {
    // Only the low four bits of each byte are used, so eight bytes give eight hex digits; a byte
    // of 0x3F contributes "f". The random name makes it unlikely that two writers of the same path
    // share a temporary file.
    unsigned char random[8];
    softcsp::randomBytes(random, sizeof random);
    std::string suffix = ".tmp-";
    for (unsigned char c : random) suffix += "0123456789abcdef"[c & 0x0F];
    // The suffix is appended to the full path, which keeps the temporary in the target's own
    // directory. A rename between file systems can fail, so the temporary must not move to a
    // general temp directory.
    std::filesystem::path temporary = path;
    temporary += suffix;
    std::error_code ec;
    // A missing target is no error: exists returns false with ec clear, and the write goes on to
    // create the file. A lookup that fails, or a directory at that path, is refused before
    // anything is printed.
    bool exists = std::filesystem::exists(path, ec);
    if (ec) throwFileAccess(path);
    if (exists && std::filesystem::is_directory(path, ec)) throwFileAccess(path);
    try {
        // A failed write can leave a partial file, so it is removed before the exception travels
        // on unchanged. The removal reports through ec, so a failed cleanup does not hide the
        // first error.
        write(temporary);
    } catch (...) {
        std::filesystem::remove(temporary, ec);
        throw;
    }
    // The old file is untouched up to here. If the rename fails, the finished temporary is dropped
    // and the caller gets the file access error.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        throwFileAccess(path);
    }
}

// Serves both kinds of signature: the template argument picks the engine, while kind is merely
// copied into the records. The two must therefore be passed as a matching pair, XmlSignature with
// 0 and WsSecuritySignature with 1.
template <class Signature>
std::vector<XmlSignatureCheck> verifyBelow(const orvo::crypto::ProviderPtr& provider,
                                           const std::shared_ptr<Document>& document, const Element& parent,
                                           std::int32_t kind,
                                           const orvo::crypto::CertValidator* signerCheck) {
    std::vector<XmlSignatureCheck> checks;
    const auto signatures = parent.getElementsByTagNameNS("http://www.w3.org/2000/09/xmldsig#", "Signature");
    // With nothing to check no engine is built. The empty list must stay distinguishable from
    // success, and verificationResultText reports it as "not found".
    if (signatures.empty()) return checks;
    Signature engine(document->dom());
    for (const Element& element : signatures) {
        XmlSignatureCheck check;
        std::string id = element.getAttribute("Id");
        if (!id.empty()) check.id = id;
        check.kind = kind;
        check.path = element.path();
        check.verification = engine.verify(provider, element.domElement());
        // Has to follow verify, because the certificate to validate comes out of its result. It
        // runs even when the value or a reference failed, so one record can report both kinds of
        // failure.
        if (signerCheck != nullptr) check.certificate = signerCheck->validate(check.verification.certificate);
        checks.push_back(std::move(check));
    }
    return checks;
}

template <class Signature>
std::vector<XmlSignatureCheck> verifyIn(const orvo::crypto::ProviderPtr& provider, const XmlInput& input,
                                        const std::string& namespaceUri, const std::string& localName,
                                        std::int32_t kind, const orvo::crypto::CertValidator* signerCheck) {
    auto document = readData(input);
    std::vector<XmlSignatureCheck> all;
    // The search starts below the root, so a root element of the given name is not itself matched.
    // If matching elements are nested, a signature inside the inner one is checked under each of
    // them and appears more than once in the result.
    for (const Element& element : document->root()->getElementsByTagNameNS(namespaceUri, localName)) {
        auto part = verifyBelow<Signature>(provider, document, element, kind, signerCheck);
        for (auto& check : part) all.push_back(std::move(check));
    }
    return all;
}

// An absent certificate result is not a failure here; signatureStatus turns it into
// SignerNotChecked. Either a nonzero status or a nonzero chainStatus is enough to fail.
bool certificateFails(const XmlSignatureCheck& check) {
    return check.certificate && (check.certificate->status != 0 || check.certificate->chainStatus != 0);
}

// The engine's overall flag is not taken alone: each reference must hold too, and so must each
// entry of a reference's manifest. One bad manifest entry fails the signature even if the
// reference that carries it is valid.
bool valueAndReferencesHold(const XmlSignatureCheck& check) {
    if (!check.verification.valid) return false;
    for (const auto& reference : check.verification.references) {
        if (!reference.valid) return false;
        for (const auto& entry : reference.manifest) {
            if (!entry.valid) return false;
        }
    }
    return true;
}

}  // namespace

std::shared_ptr<Document> readData(const XmlInput& input) {
    std::shared_ptr<Document> document;
    // A given document is shared, not copied, so later signing changes the caller's own tree.
    if (const auto* given = std::get_if<0>(&input)) {
        document = *given;
    } else if (const auto* path = std::get_if<std::filesystem::path>(&std::get<1>(input).variant())) {
        // Read as the parse goes: the file's bytes are not held beside its tree.
        document = std::make_shared<Document>(*path);
    } else {
        // Named so that the bytes outlive the parse that reads them through a bare pointer and
        // size.
        auto bytes = std::get<1>(input).bytes();
        document = std::make_shared<Document>(bytes.data(), bytes.size());
    }
    // Only a null pointer supplied by the caller can end up here, since make_shared either returns
    // an object or throws.
    if (!document) ORVO_THROW(Exception(Error::InvalidXml));
    return document;
}

void writeData(XmlDataParams& params, const std::shared_ptr<Document>& document) {
    // Handing over the pointer prints nothing, so xmlDeclaration and encoding have no effect on
    // this kind of output.
    if (auto* target = std::get_if<0>(&params.output)) {
        if (*target == nullptr) throw std::bad_variant_access();
        **target = document;
        return;
    }
    PrintOptions options;
    options.document = document->dom();
    options.prettyPrint = false;
    options.xmlDeclaration = params.xmlDeclaration;
    // Each char is widened to one UTF-16 unit without decoding, which is right for ASCII encoding
    // names such as "windows-1251". An absent or empty name leaves the default of PrintOptions in
    // place.
    if (params.encoding && !params.encoding->empty())
        options.encoding = std::u16string(params.encoding->begin(), params.encoding->end());
    auto& sink = std::get<1>(params.output);
    if (const auto* path = std::get_if<std::filesystem::path>(&sink.variant())) {
        // Printed straight into the new file: a signed document of many
        // MiB is not held a second time, as bytes, beside its tree.
        replaceFile(*path,
                    [&options](const std::filesystem::path& temporary) { printToFile(options, temporary); });
        return;
    }
    std::string_view bytes = print(options);
    orvo::crypto::writeToSink(sink, bytes.data(), bytes.size());
}

const orvo::crypto::CertValidator& defaultSignerCheck() {
    // Built on the first call and kept until the program ends, so the address used as a default
    // argument by the verifying functions stays valid. Initialization of a local static is
    // thread-safe.
    static const orvo::crypto::CertValidator validator([] {
        orvo::crypto::CertValidator::Settings settings;
        settings.flags = orvo::crypto::CertValidator::kCheckTime | orvo::crypto::CertValidator::kCheckChain;
        return settings;
    }());
    return validator;
}

std::vector<XmlSignatureCheck> verifyXmlSignatures(const orvo::crypto::ProviderPtr& provider,
                                                   const std::shared_ptr<Document>& document,
                                                   const Element& parent,
                                                   const orvo::crypto::CertValidator* signerCheck) {
    return verifyBelow<xmldsig::XmlSignature>(provider, document, parent, 0, signerCheck);
}

std::vector<XmlSignatureCheck> verifyWsSecuritySignatures(const orvo::crypto::ProviderPtr& provider,
                                                          const std::shared_ptr<Document>& document,
                                                          const Element& parent,
                                                          const orvo::crypto::CertValidator* signerCheck) {
    return verifyBelow<xmldsig::WsSecuritySignature>(provider, document, parent, 1, signerCheck);
}

std::vector<XmlSignatureCheck> verifyXmlSignaturesIn(const orvo::crypto::ProviderPtr& provider,
                                                     const XmlInput& input, const std::string& namespaceUri,
                                                     const std::string& localName,
                                                     const orvo::crypto::CertValidator* signerCheck) {
    return verifyIn<xmldsig::XmlSignature>(provider, input, namespaceUri, localName, 0, signerCheck);
}

std::vector<XmlSignatureCheck> verifyWsSecuritySignaturesIn(const orvo::crypto::ProviderPtr& provider,
                                                            const XmlInput& input,
                                                            const std::string& namespaceUri,
                                                            const std::string& localName,
                                                            const orvo::crypto::CertValidator* signerCheck) {
    return verifyIn<xmldsig::WsSecuritySignature>(provider, input, namespaceUri, localName, 1, signerCheck);
}

SignatureStatus signatureStatus(const XmlSignatureCheck& check) {
    // Failures are tested first, so a wrong value with no signer check is Invalid and not merely
    // SignerNotChecked. Valid is reached only with a certificate result present and both of its
    // status fields zero.
    if (!valueAndReferencesHold(check) || certificateFails(check)) return SignatureStatus::Invalid;
    return check.certificate ? SignatureStatus::Valid : SignatureStatus::SignerNotChecked;
}

bool isSignatureVerified(const XmlSignatureCheck& check) {
    return signatureStatus(check) == SignatureStatus::Valid;
}

// Bits without a row, such as 20 to 23, add no text, so a nonzero argument can still give an empty
// string. For 0x01010000 (bits 16 and 24) the text of bit 24 comes first, because its row stands
// earlier in the table.
std::string chainStatusText(std::uint32_t bits) {
    std::string text;
    for (const auto& row : kChainStatusMessages) {
        if ((bits & (1u << row.bit)) == 0) continue;
        if (!text.empty()) text += "; ";
        text += row.text;
    }
    return text;
}

std::string verificationResultText(const std::vector<XmlSignatureCheck>& checks) {
    // Must come before the loop: an empty list would leave the text empty, which the last line
    // reads as success.
    if (checks.empty()) return "XML-подпись не найдена";
    std::string text;
    for (const auto& check : checks) {
        const SignatureStatus status = signatureStatus(check);
        // Valid records add nothing, so the text stays empty exactly when all of them are valid.
        // Skipping a record that is not valid here would turn the final answer into "верна".
        if (status == SignatureStatus::Valid) continue;
        if (!text.empty()) text += ' ';
        if (status == SignatureStatus::SignerNotChecked) {
            text += "Подпись " + check.path + ": подпись математически верна, подписант не проверен";
            continue;
        }
        text += "Подпись " + check.path + " не верна: ";
        const auto& verification = check.verification;
        // Collects the URIs of failed references and failed manifest entries in one list, in the
        // order they were recorded. An absent URI is listed as an empty string, so it still counts
        // as a broken item.
        std::vector<std::string> broken;
        for (const auto& reference : verification.references) {
            if (!reference.valid) broken.push_back(reference.uri.value_or(""));
            for (const auto& entry : reference.manifest) {
                if (!entry.valid) broken.push_back(entry.uri.value_or(""));
            }
        }
        // Tells the certificate part below whether it needs a "; " in front. A record whose only
        // failure is the certificate starts that part directly after "не верна: ".
        bool wrote = false;
        if (!verification.valid) {
            text += "подпись математически не верна";
            if (verification.errorText && !verification.errorText->empty())
                text += " (" + *verification.errorText + ")";
            if (!broken.empty()) text += "; ";
            wrote = true;
        }
        if (!broken.empty()) {
            text += "нарушена целостность следующих элементов данных: ";
            for (std::size_t i = 0; i < broken.size(); ++i) {
                if (i != 0) text += ", ";
                text += broken[i];
            }
            wrote = true;
        }
        if (certificateFails(check)) {
            const auto& result = *check.certificate;
            if (wrote) text += "; ";
            text += "возникла ошибка при проверке сертификата: ";
            text += result.status == 0 ? std::string(orvo::crypto::kCertificateValidText)
                                       : std::string(orvo::crypto::certificateStatusText(result.status));
            // The underlying cause is added only for status 7 and only when the error belongs to
            // the crypto category; errors of other categories are left out of the text.
            if (result.status == 7 && result.error && result.error->code().category() == cryptoCategory()) {
                text += ", причина ошибки: ";
                text += result.error->what();
            }
            // Status 8 is spelled out through the table above, from the trust bits of the result.
            if (result.status == 8) text += ": " + chainStatusText(result.chainTrustBits());
        }
    }
    return text.empty() ? "XML-подпись верна" : text;
}

}  // namespace nuvex::orvo::xml::crypto
