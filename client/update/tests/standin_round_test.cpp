// The folder update against the platform's stand-in: the signature goes up
// in the JSON form the client posts, the stand-in answers rdiff's delta to
// its own copy, and the patched folders equal that copy after the swap.
#include "folder_update.h"

#include "testing/loopback_http.h"
#include "testing/peer.h"
#include "testing/platform_standin.h"
#include "testing/temp_dir.h"
#include "update/product.h"
#include "utils/base64.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>

namespace nuvex::orvo::client::folder_update {
namespace {

namespace fs = std::filesystem;
using ::nuvex::orvo::testing::httpRequest;
using ::nuvex::orvo::testing::PlatformStandin;
using ::nuvex::orvo::testing::runPeer;
using ::nuvex::orvo::testing::TempDir;

// The path all calls share; callMonit adds the method's name and the JSON format as the query.
constexpr const char* kMonit = "/nuvex/orvo/service/monit/proto/Monit";

// The parent folders come first, since an ofstream won't create them, and the unnamed stream
// closes before the function returns.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Posts one request as JSON and returns the reply as an object. It uses EXPECT because ASSERT can
// only stand in a function that returns void. A body that is not a JSON object comes back as an
// empty object, so a caller that needs a field must check for it.
QJsonObject callMonit(const PlatformStandin& standin, const std::string& method, const QJsonObject& request) {
    auto reply =
        httpRequest(standin.port(), "POST", std::string(kMonit) + "?method=" + method + "&format=json",
                    QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString(),
                    {{"Content-Type", "application/json"}});
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object();
}

// An ASSERT that fails here ends only this helper; the calling test is marked as failed but goes
// on to its next line.
void configure(const PlatformStandin& standin, const QJsonObject& settings) {
    auto reply = httpRequest(standin.port(), "POST", "/__control/update",
                             QJsonDocument(settings).toJson(QJsonDocument::Compact).toStdString(),
                             {{"Content-Type", "application/json"}});
    ASSERT_EQ(reply.status, 200u) << reply.body;
}

TEST(StandinRoundTest, TheStandinsPatchBringsTheFoldersToItsCopy) {
    PlatformStandin standin;
    TempDir client, server;
    writeFile(client / "extensions/ext/main.qml", "old");
    writeFile(client / "extensions/ext/gone.qml", "gone");
    writeFile(client / "workflows_config/flow.xml", "<old/>");
    writeFile(server / "extensions/ext/main.qml", "new");
    writeFile(server / "extensions/ext/sub/added.js", std::string(30000, 'a'));
    // Its extension is in the ignore list below, so this file must not reach the client.
    writeFile(server / "extensions/ext/cache.qmlc", "never sent");
    writeFile(server / "workflows_config/flow.xml", "<new/>");
    configure(standin, {{"folder", QString::fromStdString(server.path().string())}});

    // The same settings serve packing, patching and swapping, so all three steps work on the same
    // folders with the same rules.
    Settings settings;
    settings.base = client.path();
    settings.dataDirectories = {"extensions", "workflows_config"};
    settings.compress = false;
    settings.ignoreExtensions = {"qmlc", "txt"};
    // The image is kept because a delta refers to blocks of the very image that was signed;
    // applyDelta needs these bytes again and not a later packing.
    auto basis = packImage(settings);
    auto signature = toBase64(signImage(basis));
    auto reply =
        callMonit(standin, "getUpdateFile",
                  {{"update_file_signature", QString::fromStdString(signature)}, {"update_type", "CLIENT"}});
    // ASSERT, because the steps below have nothing to apply without a patch.
    ASSERT_TRUE(reply.contains("patch"));
    auto delta = fromBase64(reply["patch"].toString().toStdString());
    bool hasEntries = false;
    ASSERT_TRUE(applyDelta(settings, basis, delta, hasEntries));
    // applyDelta alone leaves the live folders as they were; the swap puts the patched ones in
    // their place.
    ASSERT_TRUE(swap(settings));
    // The client never got this file, so diff would report it as present on one side only.
    fs::remove(server / "extensions/ext/cache.qmlc");
    for (const char* top : {"extensions", "workflows_config"}) {
        auto diff = runPeer({"diff", "-r", (client / top).string(), (server / top).string()});
        EXPECT_EQ(diff.exitCode, 0) << diff.out;
    }
    // Neither the incoming folders nor the set-aside old ones may outlast a finished swap.
    for (const char* side :
         {"extensions_new", "extensions_old", "workflows_config_new", "workflows_config_old"})
        EXPECT_FALSE(fs::exists(client / side)) << side;

    // Up to date: the stand-in sends no patch.
    auto again = callMonit(
        standin, "getUpdateFile",
        {{"update_file_signature", QString::fromStdString(toBase64(signImage(packImage(settings))))},
         {"update_type", "CLIENT"}});
    // The second signature comes from a fresh packing of the swapped folders, so it describes what
    // is now on disk and not the image in memory.
    EXPECT_FALSE(again.contains("patch"));
}

TEST(StandinRoundTest, ServerInfoTimeAndInstallerFiles) {
    // Products hold an icon, which wants the GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are declared before it and outlive it.
    int argc = 1;
    char name[] = "update_standin_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    PlatformStandin standin;
    // Before any configuration both calls answer with an empty object; callMonit checks the
    // status, so this is not a failed request in disguise.
    EXPECT_TRUE(callMonit(standin, "getServerInfo", {}).isEmpty());
    EXPECT_TRUE(callMonit(standin, "getUpdateTime", {}).isEmpty());

    // The product history in the client's own record form.
    Product product;
    for (const char* text : {"1.0.0.1", "1.10.0.0", "1.9.3.3"}) {
        Release r;
        r.version()->fillFromString(QString::fromLatin1(text));
        product.addRelease(r);
    }
    QByteArray history;
    QDataStream out(&history, QIODevice::WriteOnly);
    // A fixed stream version keeps the encoding the same whichever Qt the test is built with.
    out.setVersion(QDataStream::Qt_5_15);
    product.writeHistory(out);
    configure(standin,
              {{"history_base64", QString::fromLatin1(history.toBase64())},
               {"update_time", 1893456000},
               {"downloads",
                QJsonObject{{"setup.msi", QString::fromLatin1(QByteArray("MZ installer").toBase64())}}}});
    EXPECT_EQ(callMonit(standin, "getServerInfo", {})["client_version"].toString(), "1.10.0.0");
    // The time goes in as a number and must come back as a JSON string: toString() on a JSON
    // number gives an empty text.
    EXPECT_EQ(callMonit(standin, "getUpdateTime", {})["update_time"].toString(), "1893456000");

    // With -f curl turns an HTTP error status into a non-zero exit code, which both this fetch and
    // the missing file below rely on.
    auto fetched = runPeer({"curl", "-sS", "-f", standin.baseUrl() + "/orvo/get/setup.msi"});
    EXPECT_EQ(fetched.exitCode, 0) << fetched.err;
    EXPECT_EQ(fetched.out, "MZ installer");
    auto missing =
        runPeer({"curl", "-sS", "-f", "-o", "/dev/null", standin.baseUrl() + "/orvo/get/other.msi"});
    EXPECT_NE(missing.exitCode, 0);
}

}  // namespace
}  // namespace nuvex::orvo::client::folder_update
