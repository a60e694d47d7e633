// The administration tool, run as a person would run it.
#include "softcsp/containers.h"
#include "softcsp/providers.h"
#include "softcsp/store.h"
#include "softcsp/testing/test_pki.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"
#include "testing/tree_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <unistd.h>

namespace nuvex::orvo::softcsp {
namespace {

namespace fs = std::filesystem;
using orvo::testing::PeerResult;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::pkiPath;

std::string toolPath() {
    return orvo::testing::buildPath("bin/softcsp").string();
}

// Runs the built program with its own process and exit status. The prefix goes in front of the
// arguments because the tool accepts --root only as its first word; input becomes the standard
// input of the program.
PeerResult tool(const fs::path& root, std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {toolPath(), "--root", root.string()});
    return orvo::testing::runPeer(args, {.input = input});
}

// Takes the scoped root of the test, so that library calls such as listContainers in the test
// process can look at what the tool has just written.
PeerResult tool(const testing::ScopedRoot& root, std::vector<std::string> args,
                const std::string& input = {}) {
    return tool(root.path(), std::move(args), input);
}

// The file lies in the root folder itself, beside containers, stores and providers, so a test must
// not pick one of those names.
fs::path writeText(const testing::ScopedRoot& root, const std::string& name, const std::string& text) {
    auto path = root.path() / name;
    testing::writeBinary(path, std::vector<char>(text.begin(), text.end()));
    return path;
}

TEST(Tool, ImportListAndStores) {
    testing::ScopedRoot root;
    // Only the first line counts as the PIN, so the line end does not become part of it.
    auto pinFile = writeText(root, "pin", "42\n");
    auto imported = tool(root, {"import", "Мой ключ", "--cert", pkiPath("user256.pem"), "--key",
                                pkiPath("user256.key"), "--pin-file", pinFile.string()});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    // A PEM file is no PKCS#12 file, but the command line itself is well formed. The failure
    // therefore comes from the import, with status 1 and a code in brackets, not from the argument
    // checks, which give 2.
    auto notPkcs12 = tool(
        root, {"import", "second", "--pkcs12", pkiPath("user256.pem"), "--no-pin", "--password-file", "-"});
    EXPECT_EQ(notPkcs12.exitCode, 1) << notPkcs12.err;
    EXPECT_THAT(notPkcs12.err, HasSubstr("[crypto 0x80090005]"));

    auto listed = tool(root, {"containers"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The container name is the first of the tab-separated columns.
    EXPECT_EQ(listed.out.substr(0, listed.out.find('\t')), "Мой ключ");
    // Subjects by the names people know them by, not by OID.
    EXPECT_THAT(listed.out, HasSubstr("CN=Иванов Иван Иванович"));
    EXPECT_THAT(listed.out, HasSubstr("SNILS=12345678901, INN=123456789012, OGRN=1027700132195"));
    EXPECT_THAT(listed.out, Not(HasSubstr("1.2.643.")));

    auto added = tool(root, {"store", "add", "ROOT", pkiPath("root.pem"), pkiPath("ca.crl")});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    // root.cer holds the same certificate as root.pem, and duplicates are recognised by their DER
    // whatever form the file has. Comparing rfind at position 0 with 0 tests that the output
    // starts with the text.
    EXPECT_EQ(tool(root, {"store", "add", "ROOT", pkiPath("root.cer")}).out.rfind("already there", 0), 0u);
    auto store = tool(root, {"store", "list", "ROOT"});
    ASSERT_EQ(store.exitCode, 0) << store.err;
    EXPECT_THAT(store.out, HasSubstr("certificate\t"));
    EXPECT_THAT(store.out, HasSubstr("crl\t"));
    EXPECT_THAT(store.out, HasSubstr("Тестовый подчинённый УЦ"));

    // What the tool wrote is what the layer reads.
    EXPECT_EQ(listContainers().at(0).name, "Мой ключ");
    // Still one certificate after two adds of it.
    EXPECT_EQ(storeItems("ROOT", StoreItem::Certificate).size(), 1u);
}

TEST(Tool, EditsTheProviderTable) {
    testing::ScopedRoot root;
    // Nothing has been saved in this root yet, so the tool prints the default table, one row per
    // line.
    EXPECT_EQ(tool(root, {"providers"}).out,
              "2\tTarvik Cryptographic Service Provider\n"
              "75\tCrypto-Pro GOST R 34.10-2001 Cryptographic Service Provider\n");
    // The first edit writes the defaults along with the new row. Starting from types 2 and 75,
    // adding 80 gives 2, 75, 80, and removing the first row by its name leaves 75, 80.
    ASSERT_EQ(tool(root, {"providers", "add", "80", "GOST 2012"}).exitCode, 0);
    ASSERT_EQ(tool(root, {"providers", "remove", "Tarvik Cryptographic Service Provider"}).exitCode, 0);
    EXPECT_EQ(installedProviders(),
              (std::vector<ProviderRow>{{75, "Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider"},
                                        {80, "GOST 2012"}}));
    // The two refusals differ in status: type 1 is a proper number that saveProviderTable rejects,
    // which gives 1, while a name not in the table is a usage error, which gives 2.
    EXPECT_EQ(tool(root, {"providers", "add", "1", "RSA"}).exitCode, 1);
    EXPECT_EQ(tool(root, {"providers", "remove", "nobody"}).exitCode, 2);
}

TEST(Tool, RefusesUnclearRequests) {
    testing::ScopedRoot root;
    const std::vector<std::string> cases[] = {
        {},
        {"frobnicate"},
        {"import", "name"},                           // neither PKCS#12 nor key and certificate
        {"import", "name", "--pkcs12", "/dev/null"},  // no --pin-file and no --no-pin
        {"import", "name", "--pkcs12", "/dev/null", "--pin-file", "-", "--password-file", "-"},
        {"import", "name", "--cert", "/dev/null", "--key", "/dev/null", "--no-pin", "--key-spec", "x"},
        {"containers", "extra"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "(nothing)" : args[0] + " ...");
        // Status 2 marks a usage error, after which the tool prints its usage text to standard
        // error.
        EXPECT_EQ(tool(root, args).exitCode, 2);
    }
}

TEST(Tool, HelpsANewUser) {
    testing::ScopedRoot root;
    for (const char* help : {"-h", "--help", "help"}) {
        // Help that was asked for goes to standard output with status 0. After a usage error the
        // same text goes to standard error, so the stream tells the two apart.
        auto shown = tool(root, {help});
        EXPECT_EQ(shown.exitCode, 0) << help;
        EXPECT_EQ(shown.out.rfind("usage: softcsp", 0), 0u) << help;
        EXPECT_EQ(shown.err, "") << help;
    }
    // An option the tool does not know is called one, wherever it stands.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--bogus"},
                                               {"import", "a", "--cert", pkiPath("user256.pem"), "--bogus"},
                                               {"import", "a", "--bogus"}}) {
        // The first case is caught by the command dispatch, the other two by the option loop of
        // import. There the unknown option must be noticed before the tool asks for its value or
        // for the missing key and certificate, or the message would name the wrong problem.
        auto refused = tool(root, args);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.err.rfind("softcsp: unknown option --bogus\n", 0), 0u) << refused.err;
    }
    auto version = tool(root, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "softcsp 2.0.0.0\n");
    EXPECT_EQ(version.err, "");
    // Called without the helper, which would put a folder after --root.
    auto noRoot = orvo::testing::runPeer({toolPath(), "--root"});
    EXPECT_EQ(noRoot.exitCode, 2);
    EXPECT_THAT(noRoot.err, HasSubstr("--root needs a folder"));
}

TEST(Tool, SaysPlainlyWhatWentWrong) {
    testing::ScopedRoot root;
    auto encrypted = root.path() / "user.p8";
    // Makes an encrypted PKCS#8 key at run time; the gost engine of openssl has to be available
    // for it.
    auto made = orvo::testing::runPeer({"openssl", "pkcs8", "-topk8", "-engine", "gost", "-in",
                                        pkiPath("user2001.key"), "-passout", "pass:keypass", "-out",
                                        encrypted.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto wrongPassword = writeText(root, "password", "not the password\n");
    // One round gives a wrong password, the other gives none. Both must lead to the same message,
    // since it covers either cause.
    for (const auto& passwordArgs :
         std::vector<std::vector<std::string>>{{"--password-file", wrongPassword.string()}, {}}) {
        std::vector<std::string> args{
            "import", "k", "--cert", pkiPath("user2001.pem"), "--key", encrypted.string(), "--no-pin"};
        args.insert(args.end(), passwordArgs.begin(), passwordArgs.end());
        auto refused = tool(root, args);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_THAT(refused.err, HasSubstr("wrong or missing password"));
        // The system text for this code speaks of a network password, which would mislead here;
        // the tool puts its own words in its place.
        EXPECT_THAT(refused.err, Not(HasSubstr("network")));
    }

    // The key decoders try several forms before one fits; their complaints
    // are no part of a later, unrelated failure.
    auto mismatch = tool(
        root, {"import", "k", "--cert", pkiPath("user256.pem"), "--key", pkiPath("user512.key"), "--no-pin"});
    EXPECT_EQ(mismatch.exitCode, 1);
    EXPECT_THAT(mismatch.err, HasSubstr("the private key is not the certificate's"));
    // These two words are typical of OpenSSL error strings, which read like "error:...:...
    // routines:...".
    EXPECT_THAT(mismatch.err, Not(HasSubstr("error:")));
    EXPECT_THAT(mismatch.err, Not(HasSubstr("routines")));
}

TEST(Tool, RefusesAnEmptyPin) {
    testing::ScopedRoot root;
    auto empty = writeText(root, "empty", "");
    auto blankLine = writeText(root, "blank", "\n");
    // Three ways to an empty first line: a file of no bytes, a file with only a line end, and a
    // bare line end on standard input.
    const std::vector<std::pair<std::string, std::string>> sources = {
        {empty.string(), ""}, {blankLine.string(), ""}, {"-", "\n"}};
    for (const auto& [source, input] : sources) {
        auto refused = tool(root,
                            {"import", "k", "--cert", pkiPath("user256.pem"), "--key", pkiPath("user256.key"),
                             "--pin-file", source},
                            input);
        EXPECT_EQ(refused.exitCode, 2) << source;
        EXPECT_THAT(refused.err, HasSubstr("is empty (a container without PIN: --no-pin)")) << source;
        // The PIN is checked before the import starts, so a refusal leaves no container behind.
        EXPECT_TRUE(listContainers().empty()) << source;
    }
}

TEST(Tool, RemovesAContainer) {
    testing::ScopedRoot root;
    // Two containers, so that the removal can be seen to leave the other one alone.
    for (const char* name : {"first", "second"}) {
        ASSERT_EQ(tool(root, {"import", name, "--cert", pkiPath("user256.pem"), "--key",
                              pkiPath("user256.key"), "--no-pin"})
                      .exitCode,
                  0);
    }
    auto removed = tool(root, {"remove", "first"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.out, "container \"first\" removed\n");
    ASSERT_EQ(listContainers().size(), 1u);
    EXPECT_EQ(listContainers()[0].name, "second");
    // Nothing of it stays behind, not even set aside.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path() / "containers"), fs::directory_iterator()), 1);

    auto again = tool(root, {"remove", "first"});
    EXPECT_EQ(again.exitCode, 1);
    // The whole line is compared to pin down its layout: the plain text, the container name as the
    // detail in parentheses, then the error category and the code in hexadecimal.
    EXPECT_EQ(again.err, "softcsp: no key container of that name (first) [crypto 0x80090016]\n");
    EXPECT_EQ(tool(root, {"remove"}).exitCode, 2);
}

// Keys of another user: the list says it cannot read them rather than that
// there are none.
TEST(Tool, RefusesAFolderItCannotRead) {
    testing::ScopedRoot root;
    ASSERT_EQ(tool(root, {"import", "k", "--cert", pkiPath("user256.pem"), "--key", pkiPath("user256.key"),
                          "--no-pin"})
                  .exitCode,
              0);
    // As root every folder opens: the tool then runs as "nobody", from a
    // copy, since the build folder may lie where "nobody" cannot reach it.
    std::vector<std::string> asOther{toolPath()};
    orvo::testing::TempDir programs;
    if (::geteuid() == 0) {
        asOther = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        for (auto& word : orvo::testing::copiedForAnotherUser(toolPath(), programs.path()))
            asOther.push_back(std::move(word));
        // The folders above the container are opened to others, so that the refusal comes from the
        // container itself and not from a folder on the way to it.
        fs::permissions(root.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(root.path() / "containers", fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
    }
    const fs::path container = root.path() / "containers" / "k";
    // An ordinary user locks himself out by taking away all permissions. When the tests run as
    // root the owner keeps access and only others lose it, which is enough because the tool then
    // runs as another user.
    fs::permissions(container, ::geteuid() != 0 ? fs::perms::none : fs::perms::owner_all);
    for (const auto& args : std::vector<std::vector<std::string>>{{"containers"}, {"remove", "k"}}) {
        std::vector<std::string> command = asOther;
        command.insert(command.end(), {"--root", root.path().string()});
        command.insert(command.end(), args.begin(), args.end());
        auto refused = orvo::testing::runPeer(command, {});
        EXPECT_EQ(refused.exitCode, 1) << args[0] << ": " << refused.err;
        EXPECT_THAT(refused.err, HasSubstr("Permission denied")) << args[0];
        // Nothing may reach standard output, not even a partial list, since a script could take it
        // for the full one.
        EXPECT_EQ(refused.out, "") << args[0];
    }
    // Access is given back so that the test process can read the container again; it must have
    // survived the refused remove.
    fs::permissions(container, fs::perms::owner_all);
    EXPECT_EQ(listContainers().size(), 1u);
}

TEST(Tool, StoreAddTakesAllFilesOrNone) {
    testing::ScopedRoot root;
    // Two different faults: a file without any PEM block, and a well-formed block whose content,
    // three zero bytes, is no certificate.
    auto junk = writeText(root, "junk.pem", "not a certificate");
    auto broken =
        writeText(root, "broken.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    for (const auto& bad : {junk, broken}) {
        // The bad file comes last on purpose: two good files have been parsed by then, and still
        // neither of them may be stored.
        auto refused = tool(root, {"store", "add", "CA", pkiPath("ca.pem"), pkiPath("ca.crl"), bad.string()});
        EXPECT_EQ(refused.exitCode, 1);
        // With several files on the command line the message has to name the one that failed.
        EXPECT_THAT(refused.err, HasSubstr(bad.string() + ": ")) << refused.err;
        EXPECT_EQ(refused.out, "");
        EXPECT_TRUE(storeItems("CA", StoreItem::Certificate).empty());
        EXPECT_TRUE(storeItems("CA", StoreItem::Crl).empty());
    }
    EXPECT_EQ(tool(root, {"store", "add", "CA", pkiPath("ca.pem"), pkiPath("ca.crl")}).exitCode, 0);
    EXPECT_EQ(storeItems("CA", StoreItem::Certificate).size(), 1u);
    EXPECT_EQ(storeItems("CA", StoreItem::Crl).size(), 1u);
}

TEST(Tool, SaysWhenARootOrStoreIsMissingOrEmpty) {
    testing::ScopedRoot root;
    // Never created, and passed through the overload that takes a path, so the tool sees a root
    // other than that of the test.
    const auto missing = root.path() / "missing";
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"containers"}, {"store", "list", "ROOT"}}) {
        auto refused = tool(missing, args);
        EXPECT_EQ(refused.exitCode, 1) << args[0];
        EXPECT_EQ(refused.err, "softcsp: the root folder " + missing.string() + " does not exist\n");
    }
    // Unlike the lists above, the provider table has defaults to show, so a missing root is only
    // worth a note and the status stays 0.
    auto defaults = tool(missing, {"providers"});
    EXPECT_EQ(defaults.exitCode, 0);
    EXPECT_THAT(defaults.err, HasSubstr("does not exist; these are the default providers"));
    EXPECT_THAT(defaults.out, HasSubstr("Tarvik Cryptographic Service Provider"));

    auto empty = tool(root, {"containers"});
    EXPECT_EQ(empty.exitCode, 0);
    // An empty list leaves standard output empty for scripts; the remark for a person goes to
    // standard error.
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "softcsp: no key containers in " + root.path().string() + "\n");

    // A store that does not exist is an error, but one that exists without items is not. The
    // second call finds the folder MY under the name my and repeats the name as it was typed.
    auto noStore = tool(root, {"store", "list", "MY"});
    EXPECT_EQ(noStore.exitCode, 1);
    EXPECT_EQ(noStore.err, "softcsp: no store MY in " + root.path().string() + "\n");
    fs::create_directories(root.path() / "stores" / "MY");
    auto emptyStore = tool(root, {"store", "list", "my"});
    EXPECT_EQ(emptyStore.exitCode, 0);
    EXPECT_EQ(emptyStore.err, "softcsp: store my is empty\n");
}

}  // namespace
}  // namespace nuvex::orvo::softcsp
