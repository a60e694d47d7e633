// The administration tool, run as a person would run it.
#include "softcsp/containers.h"
#include "softcsp/providers.h"
#include "softcsp/store.h"
#include "softcsp/testing/test_pki.h"
#include "testing/peer.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::softcsp {
namespace {

using orvo::testing::shellQuote;
using testing::pkiPath;

orvo::testing::PeerResult tool(const testing::ScopedRoot& root, const std::string& args) {
    return orvo::testing::runShell(shellQuote(SOFTCSP_TOOL_PATH) + " --root " +
                                   shellQuote(root.path().string()) + " " + args);
}

TEST(Tool, ImportListAndStores) {
    testing::ScopedRoot root;
    auto pinFile = root.path() / "pin";
    testing::writeBinary(pinFile, {'4', '2', '\n'});
    auto imported =
        tool(root, "import 'Мой ключ' --cert " + shellQuote(pkiPath("user256.pem")) + " --key " +
                       shellQuote(pkiPath("user256.key")) + " --pin-file " + shellQuote(pinFile.string()));
    ASSERT_EQ(imported.exitCode, 0) << imported.out;
    auto notPkcs12 = tool(root, "import second --pkcs12 " + shellQuote(pkiPath("user256.pem")) +
                                    " --no-pin --password-file - < /dev/null");
    EXPECT_EQ(notPkcs12.exitCode, 1) << notPkcs12.out;
    EXPECT_NE(notPkcs12.out.find("[crypto 0x80090005]"), std::string::npos) << notPkcs12.out;

    auto listed = tool(root, "containers");
    ASSERT_EQ(listed.exitCode, 0) << listed.out;
    EXPECT_EQ(listed.out.substr(0, listed.out.find('\t')), "Мой ключ");
    EXPECT_NE(listed.out.find("2.5.4.3=Иванов Иван Иванович"), std::string::npos) << listed.out;

    auto added =
        tool(root, "store add ROOT " + shellQuote(pkiPath("root.pem")) + " " + shellQuote(pkiPath("ca.crl")));
    ASSERT_EQ(added.exitCode, 0) << added.out;
    EXPECT_EQ(tool(root, "store add ROOT " + shellQuote(pkiPath("root.cer"))).out.rfind("already there", 0),
              0u);
    auto store = tool(root, "store list ROOT");
    ASSERT_EQ(store.exitCode, 0) << store.out;
    EXPECT_NE(store.out.find("certificate\t"), std::string::npos);
    EXPECT_NE(store.out.find("crl\t"), std::string::npos);
    EXPECT_NE(store.out.find("Тестовый подчинённый УЦ"), std::string::npos) << store.out;

    // What the tool wrote is what the layer reads.
    EXPECT_EQ(listContainers().at(0).name, "Мой ключ");
    EXPECT_EQ(storeItems("ROOT", StoreItem::Certificate).size(), 1u);
}

TEST(Tool, EditsTheProviderTable) {
    testing::ScopedRoot root;
    EXPECT_EQ(tool(root, "providers").out,
              "2\tTarvik Cryptographic Service Provider\n"
              "75\tCrypto-Pro GOST R 34.10-2001 Cryptographic Service Provider\n");
    ASSERT_EQ(tool(root, "providers add 80 'GOST 2012'").exitCode, 0);
    ASSERT_EQ(tool(root, "providers remove 'Tarvik Cryptographic Service Provider'").exitCode, 0);
    EXPECT_EQ(installedProviders(),
              (std::vector<ProviderRow>{{75, "Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider"},
                                        {80, "GOST 2012"}}));
    EXPECT_EQ(tool(root, "providers add 1 RSA").exitCode, 1);
    EXPECT_EQ(tool(root, "providers remove nobody").exitCode, 2);
}

TEST(Tool, RefusesUnclearRequests) {
    testing::ScopedRoot root;
    const char* cases[] = {
        "",
        "frobnicate",
        "import name",                     // neither PKCS#12 nor key and certificate
        "import name --pkcs12 /dev/null",  // no --pin-file and no --no-pin
        "import name --pkcs12 /dev/null --pin-file - --password-file -",
        "import name --cert /dev/null --key /dev/null --no-pin --key-spec x",
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        EXPECT_EQ(tool(root, args).exitCode, 2);
    }
}

}  // namespace
}  // namespace nuvex::orvo::softcsp
