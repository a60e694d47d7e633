/*
 * Imports certificates with their private keys into named containers and checks what ends up on
 * disk, in the listing and in an opened context. Each test has its own ScopedRoot, and containers
 * and the provider table live under it, so it must exist before the first import. Keys come in as
 * PEM, PKCS#12 or encrypted PKCS#8, partly made by the openssl command, which also reads a stored
 * key back. Refused imports must give their own code and leave no folder behind.
 */
#include "softcsp/containers.h"
#include "softcsp/context.h"
#include "softcsp/providers.h"
#include "softcsp/root.h"
#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "utils/system_category.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace nuvex::orvo::softcsp {
namespace {

using orvo::testing::runShell;
using orvo::testing::shellQuote;
using orvo::testing::ThrowsError;
using testing::pkiFile;
using testing::pkiPath;
namespace codes = crypto_codes;
namespace fs = std::filesystem;

// Sets no provider and no key specification, so tests that do not fill them in get the defaults.
// The PIN protects the new container; the password for an encrypted incoming key is a separate
// field.
ContainerImport fromPem(const std::string& name, const std::string& user, const std::string& pin) {
    ContainerImport request;
    request.name = name;
    request.certificate = pkiFile(user + ".pem");
    request.privateKey = pkiFile(user + ".key");
    request.pin = pin;
    return request;
}

// The mask drops the file type bits, so 0100600 gives 0600. The struct starts zeroed, so a missing
// path gives 0 and fails the comparison.
unsigned modeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(Containers, ImportWritesAContainerOpensslCanRead) {
    testing::ScopedRoot root;
    auto info = importContainer(fromPem("Иванов", "user256", "секрет"));
    // The request named neither provider nor key specification, so these are the import defaults.
    EXPECT_EQ(info.providerName, "Tarvik Cryptographic Service Provider");
    EXPECT_EQ(info.providerType, 2u);
    EXPECT_EQ(info.keySpec, 1u);
    // The certificate went in as PEM and comes back as DER.
    EXPECT_EQ(info.certificate, pkiFile("user256.cer"));

    fs::path folder = root.path() / "containers" / encodeFolderName("Иванов");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "private.key"), 0600u);
    // The key file is plain PKCS#8 under the PIN: the openssl command reads it.
    auto pinFile = root.path() / "pin";
    // The PIN of the import as raw UTF-8 bytes. Handing it over in a file keeps it out of the
    // shell command.
    testing::writeBinary(pinFile, {'\xd1', '\x81', '\xd0', '\xb5', '\xd0', '\xba', '\xd1', '\x80', '\xd0',
                                   '\xb5', '\xd1', '\x82'});
    auto out = runShell("openssl pkey -engine gost -inform DER -in " +
                        shellQuote((folder / "private.key").string()) +
                        " -passin file:" + shellQuote(pinFile.string()) + " -pubout");
    EXPECT_EQ(out.exitCode, 0) << out.out;
    auto expected =
        runShell("openssl x509 -engine gost -in " + shellQuote(pkiPath("user256.pem")) + " -noout -pubkey");
    // Cutting at the BEGIN line drops anything openssl or its engine prints before the key. Equal
    // public keys show that the stored private key belongs to the certificate.
    EXPECT_NE(out.out.find(expected.out.substr(expected.out.find("-----BEGIN"))), std::string::npos);

    auto listed = listContainers();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Иванов");
    EXPECT_TRUE(findContainer("Иванов"));
    EXPECT_FALSE(findContainer("Петров"));
}

TEST(Containers, NamesCannotLeaveTheContainerFolder) {
    testing::ScopedRoot root;
    importContainer(fromPem("../../escape", "user256", ""));
    // Taken literally, containers/../../escape would climb from the containers folder past the
    // root and end up beside it.
    EXPECT_FALSE(fs::exists(root.path().parent_path() / "escape"));
    // The folder name is encoded, but the listing and acquireContext still work with the name as
    // given.
    EXPECT_EQ(listContainers().at(0).name, "../../escape");
    auto context = acquireContext("../../escape", "", 2, 0);
    EXPECT_EQ(context->userKey(kAtKeyExchange)->algorithm(), AlgId::Gr3410_2012_256);  // empty PIN
}

TEST(Containers, ImportFromPkcs12AndEncryptedKeys) {
    testing::ScopedRoot root;
    auto p12 = root.path() / "user.p12", encrypted = root.path() / "user.p8";
    auto made = runShell("openssl pkcs12 -export -engine gost -inkey " + shellQuote(pkiPath("user512.key")) +
                         " -in " + shellQuote(pkiPath("user512.pem")) + " -passout pass:p12pass -out " +
                         shellQuote(p12.string()) + " && openssl pkcs8 -topk8 -engine gost -in " +
                         shellQuote(pkiPath("user2001.key")) + " -passout pass:keypass -out " +
                         shellQuote(encrypted.string()));
    ASSERT_EQ(made.exitCode, 0) << made.out;

    ContainerImport fromP12;
    fromP12.name = "p12";
    fromP12.pkcs12 = testing::readBinary(p12);
    fromP12.password = "wrong";
    fromP12.providerType = 81;
    // The table must know type 81 before the import can resolve it to a provider name. Type 2 is
    // listed too, because the "p8" container below is opened with it.
    saveProviderTable({{2, "Tarvik Cryptographic Service Provider"}, {81, "GOST 2012-512"}});
    EXPECT_THAT([&] { importContainer(fromP12); }, ThrowsError(cryptoCategory(), codes::kInvalidPassword));
    // The retry uses the same name, so the failed attempt must not have left a container;
    // otherwise this would end in kKeysetExists.
    fromP12.password = "p12pass";
    auto info = importContainer(fromP12);
    EXPECT_EQ(info.providerName, "GOST 2012-512");
    EXPECT_EQ(info.certificate, pkiFile("user512.cer"));

    auto request = fromPem("p8", "user2001", "1");
    request.privateKey = testing::readBinary(encrypted);
    request.keySpec = 2;
    // No password is set yet: a missing one gives the same code as a wrong one.
    EXPECT_THAT([&] { importContainer(request); }, ThrowsError(cryptoCategory(), codes::kInvalidPassword));
    request.password = "keypass";
    EXPECT_EQ(importContainer(request).keySpec, 2u);
    auto context = acquireContext("p8", "", 2, 0);
    context->setPin(PinKind::Signature, "1");
    // Key specification 2 puts the key in the signature slot, so it is asked for with kAtSignature
    // and not with kAtKeyExchange as elsewhere.
    EXPECT_EQ(context->userKey(kAtSignature)->algorithm(), AlgId::Gr3410El);
}

TEST(Containers, RefusedImports) {
    testing::ScopedRoot root;
    importContainer(fromPem("taken", "user256", ""));
    // Each bad request starts from a valid one and changes a single thing, so the expected code
    // can have only one cause.
    auto mismatch = fromPem("mismatch", "user256", "");
    mismatch.privateKey = pkiFile("user512.key");
    auto garbage = fromPem("garbage", "user256", "");
    garbage.privateKey = {'n', 'o', 'p', 'e'};
    auto badSpec = fromPem("spec", "user256", "");
    badSpec.keySpec = 3;
    auto noProvider = fromPem("provider", "user256", "");
    noProvider.providerName = "Unknown";
    noProvider.providerType = 2;
    struct Case {
        const char* what;
        ContainerImport request;
        int code;
    } cases[] = {
        {"name taken", fromPem("taken", "user256", "x"), codes::kKeysetExists},
        {"empty name", fromPem("", "user256", ""), codes::kInvalidParameter},
        {"key of another certificate", mismatch, codes::kBadPublicKey},
        {"unreadable key", garbage, codes::kBadData},
        {"key specification", badSpec, codes::kInvalidParameter},
        {"provider not installed", noProvider, codes::kProviderNotInstalled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT([&] { importContainer(c.request); }, ThrowsError(cryptoCategory(), c.code));
    }
    // Nothing half-made is left behind.
    EXPECT_EQ(listContainers().size(), 1u);
    // Folders are counted on disk as well, since a half-written one might not show up in
    // listContainers.
    std::size_t folders = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(root.path() / "containers")) ++folders;
    EXPECT_EQ(folders, 1u);
}

}  // namespace
}  // namespace nuvex::orvo::softcsp
