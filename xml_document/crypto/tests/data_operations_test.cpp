/*
 * Checks reading an XML input into a Document, writing a Document to an output, and the wording of
 * signature verdicts. The first half sends small texts through readData and writeData, with byte
 * vectors, files and a shared_ptr slot as the ends, and covers failures as well as exact bytes.
 * The second half builds XmlSignatureCheck records by hand, so it needs no key and no real
 * signature, and compares the Russian text and the status derived from them. Parsing needs the XML
 * libraries running; the test environment registered in xml_libraries.cpp starts them before the
 * tests.
 */
#include "xml_crypto/data_operations.h"

#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "utils/exception.h"
#include "utils/system_category.h"
#include "xml_crypto/error.h"
#include "xml_document/error.h"

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace nuvex::orvo::xml::crypto {
namespace {

using orvo::testing::ThrowsError;

// An array rather than a pointer, so that sizeof gives its length. That length counts the
// terminating NUL, which the uses below take off because it would otherwise reach the parser as
// input.
const char kXml[] = "<r xmlns=\"urn:r\"><a>1</a></r>";

// Binary mode keeps the bytes as they are on disk, so comparisons are exact. A file that does not
// open reads as an empty string, not as an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(XmlCryptoError, EveryCodeHasItsText) {
    const std::pair<Error, const char*> table[] = {
        {Error::InvalidXml, "Источник данных содержит невалидную XML"},
        {Error::SchemaMismatch, "XML не соответствует схеме"},
        {Error::ParentNotFound,
         "Родительский элемент для XML-подписи не найден или таких элементов найдено более, чем один"},
        {Error::BadPosition,
         "Неверно задано положение элемента с XML-подписью внутри родительского элемента"},
    };
    for (const auto& [code, text] : table) {
        // The enum value converts to std::error_code by itself, and that conversion is what picks
        // the category checked next.
        std::error_code ec = code;
        EXPECT_STREQ(ec.category().name(), "xml_crypto");
        EXPECT_EQ(ec.message(), text);
    }
    // A number without a text of its own still gives a message, with the number in it.
    EXPECT_EQ(errorCategory().message(5), "Неизвестная ошибка с кодом 5");
}

TEST(DataOperations, ReadData) {
    auto document = std::make_shared<Document>(kXml, sizeof kXml - 1);
    // A Document input is handed through: the same object comes back, not a copy, so an edit of
    // the result is an edit of the input.
    EXPECT_EQ(readData(XmlInput(document)).get(), document.get());
    const std::vector<char> bytes(kXml, kXml + sizeof kXml - 1);
    auto parsed = readData(XmlInput(orvo::crypto::DataSource(bytes)));
    EXPECT_EQ(parsed->root()->getElementsByTagName("a").size(), 1u);
    const std::vector<char> junk{'n', 'o', '<'};
    // Two categories meet here. Bytes that do not parse keep the error of the document layer, from
    // xml::errorCategory(), while a null document is refused with this layer's own InvalidXml.
    EXPECT_THAT([&] { readData(XmlInput(orvo::crypto::DataSource(junk))); },
                ThrowsError(xml::errorCategory(), xml::Error::ParseFailed));
    EXPECT_THAT([&] { readData(XmlInput(std::shared_ptr<Document>())); },
                ThrowsError(errorCategory(), Error::InvalidXml));
}

TEST(DataOperations, ReadDataParsesAFileAsItsBytes) {
    orvo::testing::TempDir dir;
    const auto file = dir / "in.xml";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read. A named stream still open could hold the bytes in its buffer.
    std::ofstream(file, std::ios::binary) << kXml;
    auto parsed = readData(XmlInput(orvo::crypto::DataSource(file)));
    // Printing both trees with the same settings compares their whole content without walking the
    // nodes.
    EXPECT_EQ(parsed->toBytes(0, false),
              std::make_shared<Document>(kXml, sizeof kXml - 1)->toBytes(0, false));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "no<";
    EXPECT_THAT([&] { readData(XmlInput(orvo::crypto::DataSource(file))); },
                ThrowsError(xml::errorCategory(), xml::Error::ParseFailed));
    // A file that is not there says which.
    try {
        readData(XmlInput(orvo::crypto::DataSource(dir / "absent.xml")));
        ADD_FAILURE() << "read";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), std::error_code(xml::Error::ParseFailed));
        // The text is optional and handed out as a pointer, so the ASSERT has to stop the test
        // before the dereference below.
        ASSERT_NE(specificErrorMessage(e), nullptr);
        EXPECT_NE(specificErrorMessage(e)->find((dir / "absent.xml").string()), std::string::npos);
    }
}

TEST(DataOperations, WriteDataReplacesWholeOutputs) {
    auto document = std::make_shared<Document>(kXml, sizeof kXml - 1);
    const std::vector<char> none;
    // Bytes: the old content is replaced.
    std::vector<char> bytes{'o', 'l', 'd'};
    // By position: the declaration flag, the encoding, the input and the output. With true and no
    // encoding the print starts with a UTF-8 declaration; with false, as for the file below, the
    // root element comes alone.
    XmlDataParams toBytes{true, std::nullopt, XmlInput(document), XmlOutput(orvo::crypto::DataSink(bytes))};
    writeData(toBytes, document);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><r xmlns=\"urn:r\"><a>1</a></r>");
    // The document slot: nothing printed.
    std::shared_ptr<Document> slot;
    // The output is a pointer to the slot, so the slot has to outlive the call. What it receives
    // is the same Document, shared with the caller.
    XmlDataParams toSlot{false, std::nullopt, XmlInput(document), XmlOutput(&slot)};
    writeData(toSlot, document);
    EXPECT_EQ(slot.get(), document.get());

    // A file: replaced, no temporary file left behind.
    orvo::testing::TempDir dir;
    auto path = dir.path() / "out.xml";
    std::ofstream(path) << "previous";
    XmlDataParams toFile{false, std::nullopt, XmlInput(document), XmlOutput(orvo::crypto::DataSink(path))};
    writeData(toFile, document);
    EXPECT_EQ(readFile(path), "<r xmlns=\"urn:r\"><a>1</a></r>");
    // The braces give a default-constructed directory_iterator, which is the end iterator, so the
    // distance is the number of entries. 1 means out.xml alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A file is printed into as the print goes, in waves of children when an
// element has many: it gets the bytes a byte sink gets, also for what only
// the library's serializer writes (a document type, another encoding).
TEST(DataOperations, FileGetsTheBytesOfAByteSink) {
    std::string many = "<r>";
    // Each child has an attribute, a letter of two UTF-8 bytes and an escaped ampersand, so a
    // boundary between written blocks may fall inside any of these and must not change the bytes.
    for (int i = 0; i < 70000; ++i)
        many += "<i n=\"" + std::to_string(i) + "\">т&amp;" + std::to_string(i) + "</i>";
    many += "</r>";
    // The encoding concerns the output only. The windows-1251 row has no declaration, so its text
    // is parsed as UTF-8 and converted when printed.
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> encoding;
    } cases[] = {
        {"small", kXml, std::nullopt},
        {"many children", many, std::nullopt},
        {"document type", "<!DOCTYPE r [<!ENTITY e \"x\">]><r a=\"&e;\">&e;</r>", std::nullopt},
        {"windows-1251", "<r>текст</r>", std::string("windows-1251")},
    };
    orvo::testing::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = std::make_shared<Document>(c.text.data(), c.text.size());
        std::vector<char> bytes;
        XmlDataParams toBytes{true, c.encoding, XmlInput(document), XmlOutput(orvo::crypto::DataSink(bytes))};
        writeData(toBytes, document);
        // The path is the same in each round, so from the second case on a file is already there.
        // The short document type case follows the one with 70000 children, and a tail left from
        // the longer file would show in the comparison.
        const auto path = dir.path() / "out.xml";
        XmlDataParams toFile{true, c.encoding, XmlInput(document), XmlOutput(orvo::crypto::DataSink(path))};
        writeData(toFile, document);
        EXPECT_EQ(readFile(path), std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

TEST(DataOperations, FailedFileWriteLosesNothing) {
    auto document = std::make_shared<Document>(kXml, sizeof kXml - 1);
    orvo::testing::TempDir dir;
    // A folder in the way cannot be replaced.
    auto folder = dir.path() / "taken";
    std::filesystem::create_directory(folder);
    // Makes the folder non-empty and serves as the witness: its text is read back after the failed
    // write.
    std::ofstream(folder / "inside") << "keep";
    XmlDataParams params{false, std::nullopt, XmlInput(document), XmlOutput(orvo::crypto::DataSink(folder))};
    try {
        writeData(params, document);
        FAIL();
    } catch (const Exception& e) {
        // The code is the general InvalidXml, so the cause is only in the specific text. That is
        // why the text is compared whole, path included.
        EXPECT_EQ(e.code(), make_error_code(Error::InvalidXml));
        ASSERT_NE(specificErrorMessage(e), nullptr);
        EXPECT_EQ(*specificErrorMessage(e), "Ошибка доступа к файлу " + folder.string());
    }
    EXPECT_EQ(readFile(folder / "inside"), "keep");
    // A print that fails part way, after many children were written into
    // the new file: the old file stays, the new one is gone.
    {
        std::string text = "<r>";
        for (int i = 0; i < 50000; ++i) text += "<i>" + std::to_string(i) + "</i>";
        text += "<last/></r>";
        auto unprintable = std::make_shared<Document>(text.data(), text.size());
        // This is the empty element that follows the 50000 others, so the print meets the bad text
        // only after it has gone through all of them.
        auto* last = unprintable->dom()->getDocumentElement()->getLastChild();
        // A hex escape takes every hex digit that follows, so this is two characters, "a" and
        // U+001B. XML 1.0 does not allow that control character and a parse would refuse it, but
        // the DOM accepts it in a text node, so the failure comes only at the print.
        last->appendChild(unprintable->dom()->createTextNode(u"a\x01b"));
        auto path = dir.path() / "kept.xml";
        std::ofstream(path) << "previous";
        XmlDataParams toFile{false, std::nullopt, XmlInput(unprintable),
                             XmlOutput(orvo::crypto::DataSink(path))};
        EXPECT_THAT([&] { writeData(toFile, unprintable); },
                    ThrowsError(xml::errorCategory(), xml::Error::PrintFailed));
        EXPECT_EQ(readFile(path), "previous");
        // The two entries are the folder from the first part and kept.xml.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    }
    // A folder that does not exist: the stream's failure, nothing created.
    XmlDataParams missing{false, std::nullopt, XmlInput(document),
                          XmlOutput(orvo::crypto::DataSink(dir.path() / "no" / "out.xml"))};
    EXPECT_THROW(writeData(missing, document), std::exception);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
}

// Builds the result of a verification without verifying anything. The flags become references
// named from 1: {true, false} gives a valid #ref1 and a broken #ref2. The certificate stays unset,
// which counts as a signer that was not checked; withCertificate below fills it in.
XmlSignatureCheck record(const std::string& path, bool valid, std::vector<bool> references,
                         std::optional<std::string> errorText = std::nullopt) {
    XmlSignatureCheck check;
    check.path = path;
    check.verification.valid = valid;
    check.verification.errorText = std::move(errorText);
    int n = 0;
    for (bool ok : references) {
        xmldsig::XmlReferenceVerification reference;
        reference.valid = ok;
        reference.uri = "#ref" + std::to_string(++n);
        check.verification.references.push_back(reference);
    }
    return check;
}

TEST(VerificationText, Table) {
    const std::string status8 = "Ошибка проверки цепочки доверия сертификатов";
    const std::string row1 = "Недопустимый по времени сертификат или один из сертификатов в цепочке";
    const std::string row6 = "Цепь доверия сертификатов основана на не имеющем доверия корневом сертификате";
    // Works on its own copy of the check and returns it, so calls can be nested directly in the
    // table. The last field, left empty here, is the exception that may come with a status.
    auto withCertificate = [](XmlSignatureCheck check, std::uint32_t status, std::uint32_t chain) {
        check.certificate = orvo::crypto::CertValidationResult{status, chain, std::nullopt};
        return check;
    };
    // The reference itself is valid and one of its two manifest entries is not. The verdict has to
    // fail and name #m1 only, neither the valid #m2 nor the outer #ref1.
    XmlSignatureCheck manifest = record("doc/ds:Signature", true, {true});
    manifest.verification.references[0].manifest.push_back({false, std::string("#m1")});
    manifest.verification.references[0].manifest.push_back({true, std::string("#m2")});
    XmlSignatureCheck crypto7 = record("s", true, {true});
    // Tested apart from the table, because its text ends with the cause taken from the exception
    // and only the part before that is compared.
    crypto7.certificate = orvo::crypto::CertValidationResult{7, 0, Exception(0x80090006, cryptoCategory())};

    // Rules the rows fix together: once a signature fails or is unchecked, those that pass are
    // left out of the text. Failing ones are joined by a space, the causes within one by "; ", in
    // the order value, references, certificate. A broken value or reference outranks a missing
    // signer check, as in "second reference". Status 8 adds the chain texts, so 0x20 | 0x1 gives
    // row1 and then row6. Status 0 passes only when the chain value is 0 as well.
    struct Case {
        const char* name;
        std::vector<XmlSignatureCheck> checks;
        std::string expected;
    } cases[] = {
        {"none", {}, "XML-подпись не найдена"},
        {"two correct",
         {withCertificate(record("a", true, {true}), 0, 0),
          withCertificate(record("b", true, {true, true}), 0, 0)},
         "XML-подпись верна"},
        // A correct value by a signer nobody checked is not a verified
        // signature: the key may be anyone's.
        {"signer not checked",
         {record("a", true, {true}), withCertificate(record("b", true, {true}), 0, 0)},
         "Подпись a: подпись математически верна, подписант не проверен"},
        {"wrong value",
         {record("r/ds:Signature", false, {true}, "Validation of <SignedInfo> failed")},
         "Подпись r/ds:Signature не верна: подпись математически не верна (Validation of <SignedInfo> "
         "failed)"},
        {"wrong value without text",
         {record("p", false, {true}, "")},
         "Подпись p не верна: подпись математически не верна"},
        {"second reference",
         {record("p", true, {true, false})},
         "Подпись p не верна: нарушена целостность следующих элементов данных: #ref2"},
        {"value and references",
         {record("p", false, {false, false})},
         "Подпись p не верна: подпись математически не верна; нарушена целостность следующих элементов "
         "данных: "
         "#ref1, #ref2"},
        {"manifest entry",
         {manifest},
         "Подпись doc/ds:Signature не верна: нарушена целостность следующих элементов данных: #m1"},
        {"chain bits",
         {withCertificate(record("p", true, {true}), 8, 0x20 | 0x1)},
         "Подпись p не верна: возникла ошибка при проверке сертификата: " + status8 + ": " + row1 + "; " +
             row6},
        {"status 0 with chain bits",
         {withCertificate(record("p", true, {true}), 0, 0x1)},
         "Подпись p не верна: возникла ошибка при проверке сертификата: Сертификат валиден"},
        {"expired and broken",
         {withCertificate(record("p", true, {false}), 2, 0)},
         "Подпись p не верна: нарушена целостность следующих элементов данных: #ref1; возникла ошибка при "
         "проверке "
         "сертификата: Истек срок действия сертификата"},
        {"two failing",
         {record("a", false, {true}), withCertificate(record("ok", true, {true}), 0, 0),
          record("b", true, {false})},
         "Подпись a не верна: подпись математически не верна Подпись b не верна: нарушена целостность "
         "следующих "
         "элементов данных: #ref1"},
        {"unknown status",
         {withCertificate(record("p", true, {true}), 42, 0)},
         "Подпись p не верна: возникла ошибка при проверке сертификата: Cертификат не валиден (неизвестная "
         "ошибка)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verificationResultText(c.checks), c.expected);
    }
    const std::string text7 = verificationResultText({crypto7});
    // Searching backwards from position 0 can match only at position 0, so this is a test for the
    // beginning of the text.
    EXPECT_EQ(
        text7.rfind("Подпись s не верна: возникла ошибка при проверке сертификата: Ошибка криптографиии при "
                    "проверке цепочки доверия сертификатов, причина ошибки: ",
                    0),
        0u)
        << text7;
    // The strict yes needs a correct value, references and manifest entries that all hold, and a
    // certificate result without errors. The record two lines down meets all but the last and is
    // refused.
    EXPECT_TRUE(isSignatureVerified(withCertificate(record("p", true, {true}), 0, 0)));
    EXPECT_FALSE(isSignatureVerified(manifest));
    EXPECT_FALSE(isSignatureVerified(record("p", true, {true})));
    // The status keeps apart two ways of not being verified: nobody looked at the signer, or
    // something was checked and failed. A wrong value is Invalid even without a certificate
    // result.
    EXPECT_EQ(signatureStatus(record("p", true, {true})), SignatureStatus::SignerNotChecked);
    EXPECT_EQ(signatureStatus(record("p", false, {true})), SignatureStatus::Invalid);
    EXPECT_EQ(signatureStatus(withCertificate(record("p", true, {true}), 8, 0x20)), SignatureStatus::Invalid);
    EXPECT_EQ(signatureStatus(withCertificate(record("p", true, {true}), 0, 0)), SignatureStatus::Valid);
}

TEST(VerificationText, ChainStatusOrder) {
    EXPECT_EQ(chainStatusText(0), "");
    // A bit without a text adds nothing, so alone it gives the same empty string as 0.
    EXPECT_EQ(chainStatusText(1u << 20), "");
    // Both texts appear, joined by "; ", with the one on revocation first. The order is part of
    // what callers see, so reordering the lookup breaks this.
    EXPECT_EQ(chainStatusText((1u << 24) | (1u << 16)),
              "Состояние отзыва данного сертификата или одного из сертификатов в цепочке доверия — либо "
              "\"вне сети\", "
              "либо \"устарел\"; Цепочка доверия сертификатов не является полной");
}

}  // namespace
}  // namespace nuvex::orvo::xml::crypto
