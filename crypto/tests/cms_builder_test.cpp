/*
 * Signs content through CmsBuilder and cms::sign and hands the resulting message to the openssl
 * command, so that an independent implementation judges it. build() gathers the builder's output
 * callback into a vector; the tests write such vectors to files, run openssl on them and search
 * its printed structure for exact pieces of text. One test crosses formats, signer identifiers and
 * chunk sizes, another takes empty content and wrong use, and the last signs into a vector, a
 * string, a stream and a path. Keys, files and openssl calls come from CmsFixture.
 */
#include "crypto/cms_builder.h"

#include "cms_test_support.h"

#include "crypto/cms_sign.h"
#include "crypto/data_source.h"
#include "softcsp/cms.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "utils/system_category.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace nuvex::orvo::crypto {
namespace {

using orvo::testing::ThrowsError;
using softcsp::testing::readBinary;

class CmsBuilders : public testing::CmsFixture {
protected:
    // The callback fills `out` by reference. Updating from a DataSource runs through to the last
    // chunk, so the message is complete when update() returns and no closing call follows.
    std::vector<char> build(const std::string& user, bool detached, std::uint32_t idMode,
                            std::uint32_t format, const std::vector<char>& content, std::size_t chunkSize,
                            bool certificate = true) {
        std::vector<char> out;
        CmsBuilder builder(
            detached, certificate, idMode, format, key(user),
            [&](const char* data, std::size_t size) { out.insert(out.end(), data, data + size); });
        builder.update(DataSource(content), chunkSize);
        return out;
    }
};

TEST_F(CmsBuilders, FormatsAndSignerIdsVerifyWithOpenssl) {
    const std::vector<char> content(100000, 'q');
    auto contentFile = write("content", content).string();
    struct Case {
        const char* user;
        bool detached;
        std::uint32_t idMode;
        std::uint32_t format;
        // With 100000 bytes of content, 4096 leaves a short last chunk (24 * 4096 = 98304, then
        // 1696 bytes), 7 leaves 5 bytes and 100000 is exactly one chunk. 0 has to work here too,
        // although DataSourceChunkReader itself refuses it.
        std::size_t chunkSize;
    } cases[] = {
        {"user256", false, 0, CmsBuilder::kFormatPlain, 4096},
        {"user256", true, 0, CmsBuilder::kFormatSigningTime, 0},
        {"user256", true, 1, CmsBuilder::kFormatCades, 65536},
        {"user512", false, 1, CmsBuilder::kFormatCades, 7},
        {"user512", true, 0, CmsBuilder::kFormatSigningTime, 100000},
        {"nousage", false, 1, CmsBuilder::kFormatPlain, 0},  // no key identifier: issuer and serial
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " format " + std::to_string(c.format) + " mode " +
                     std::to_string(c.idMode) + (c.detached ? " detached" : " attached"));
        auto message = build(c.user, c.detached, c.idMode, c.format, content, c.chunkSize);
        // nousage has no extended key usage for S/MIME: openssl checks only
        // the signature then.
        auto result = opensslVerify(message, c.detached ? contentFile : "",
                                    std::string(c.user) == "nousage" ? "-noverify" : "");
        EXPECT_EQ(result.exitCode, 0) << result.out;
        // openssl writes the content it verified to `out`. An attached message is verified without
        // a content file, so a match there proves that the content was embedded unchanged.
        EXPECT_TRUE(readBinary(dir_.path() / "out") == content);
        std::string printed = opensslPrint(message);
        EXPECT_EQ(printed.find("signingTime") != std::string::npos,
                  c.format == CmsBuilder::kFormatSigningTime);
        // This OID is signingCertificateV2, the signed attribute that ties the signature to one
        // certificate.
        EXPECT_EQ(printed.find("1.2.840.113549.1.9.16.2.47") != std::string::npos,
                  c.format == CmsBuilder::kFormatCades);
        // The spaces and the line break are part of openssl's print layout and have to match
        // exactly.
        EXPECT_EQ(printed.find(" signedAttrs:\n          <ABSENT>") != std::string::npos,
                  c.format == CmsBuilder::kFormatPlain);
        EXPECT_EQ(printed.find("d.subjectKeyIdentifier") != std::string::npos,
                  c.idMode == 1 && std::string(c.user) != "nousage");
        if (c.format == CmsBuilder::kFormatCades) {
            // With -cades openssl also requires a signing certificate attribute that fits the
            // signer, which the run above does not ask for.
            result = opensslVerify(message, c.detached ? contentFile : "", "-cades");
            EXPECT_EQ(result.exitCode, 0) << result.out;
        }
    }
}

TEST_F(CmsBuilders, EmptyContentWithoutCertificateAndMisuse) {
    const std::vector<char> empty;
    auto message = build("user256", true, 0, CmsBuilder::kFormatSigningTime, empty, 1024, false);
    auto emptyFile = write("empty", empty).string();
    // The message was built without a certificate, so -certfile has to supply the signer's, and
    // -noverify leaves out the chain check.
    auto result = orvo::testing::runShell(
        "openssl cms -engine gost -verify -binary -noverify -inform DER -in " + write("m", message).string() +
        " -certfile " + softcsp::testing::pkiPath("user256.pem") + " -content " + emptyFile);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(opensslPrint(message).find("certificates:\n      <ABSENT>"), std::string::npos);

    // The constructor accepts an empty callback; the error appears in update(), when there is
    // output to deliver.
    CmsBuilder builder(false, true, 0, 0, key("user256"), {});
    EXPECT_THROW(builder.update("x", 1, true), std::bad_function_call);
    std::vector<char> out;
    CmsBuilder once(false, true, 0, 0, key("user256"),
                    [&](const char* d, std::size_t n) { out.insert(out.end(), d, d + n); });
    once.update("x", 1, true);
    // The first call passed true for the last block and so closed the message. A builder makes one
    // message, and further data is an error.
    EXPECT_THAT([&] { once.update("x", 1, true); },
                ThrowsError(cryptoCategory(), softcsp::cms_codes::kMsgError));
    // Tag 0x17 is UTCTime: 13 bytes, made of a two-digit year, ten more digits and Z.
    EXPECT_EQ(encodeSigningTime(boost::posix_time::time_from_string("2024-03-05 06:07:08")),
              (std::vector<char>{0x17, 13, '2', '4', '0', '3', '0', '5', '0', '6', '0', '7', '0', '8', 'Z'}));
    // The two-digit year of UTCTime reaches no further than 2049, so 2050 switches to
    // GeneralizedTime, tag 0x18.
    EXPECT_EQ(encodeSigningTime(boost::posix_time::time_from_string("2050-01-01 00:00:00"))[0], 0x18);
}

TEST_F(CmsBuilders, SignWritesEveryTarget) {
    const std::vector<char> content{'d', 'a', 't', 'a'};
    cms::SignOptions options;
    options.detached = true;
    std::vector<char> bytes{'#'};
    cms::sign(key("user256"), DataSource(content), std::ref(bytes), options);
    EXPECT_EQ(bytes.front(), '#');  // appended
    // The marker has to go before verification, because the DER must begin at the first byte of
    // the file.
    bytes.erase(bytes.begin());
    auto contentFile = write("content", content).string();
    // options.cades has not been touched yet, so passing -cades shows that CAdES is the default of
    // SignOptions.
    auto result = opensslVerify(bytes, contentFile, "-cades");
    EXPECT_EQ(result.exitCode, 0) << result.out;

    std::string text;
    options.detached = false;
    options.cades = false;
    // Two-byte chunks make the four bytes of content arrive in two pieces.
    options.chunkSize = 2;
    cms::sign(key("user512"), DataSource(content), std::ref(text), options);
    EXPECT_EQ(opensslVerify({text.begin(), text.end()}).exitCode, 0);
    EXPECT_NE(opensslPrint({text.begin(), text.end()}).find(" signedAttrs:\n          <ABSENT>"),
              std::string::npos);

    std::ostringstream stream;
    cms::sign(key("user256"), DataSource(write("in", content)), std::ref(stream), options);
    std::string streamed = stream.str();
    EXPECT_EQ(opensslVerify({streamed.begin(), streamed.end()}).exitCode, 0);

    auto target = write("target.p7s", std::vector<char>(100000, 'z'));  // replaced, not appended to
    cms::sign(key("user256"), DataSource(content), target, options);
    EXPECT_EQ(opensslVerify(readBinary(target)).exitCode, 0);

    auto busy = dir_.path() / "busy";
    // A directory with an entry in it cannot be replaced by a file, so writing the target fails,
    // and the error has to name the path.
    std::filesystem::create_directories(busy / "inside");
    try {
        cms::sign(key("user256"), DataSource(content), busy, options);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Ошибка доступа к файлу " + busy.string());
    }
}

}  // namespace
}  // namespace nuvex::orvo::crypto
