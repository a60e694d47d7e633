// Quick Test of the request plug-in with certkit and toolbelt, against real
// loopback peers: the scene gets "peerUrl" (Python's http.server), a
// tinyproxy with Basic authentication ("proxyPort", "proxyUser",
// "proxyPassword"), "tempDir", a PyJWT local token ("localToken") and a
// provider root whose "MY" store holds one certificate with its container.
#include "peers.h"

#include "softcsp/testing/test_pki.h"
#include "testing/peer.h"
#include "testing/tree_paths.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>
#include <memory>

namespace peers = nuvex::orvo::transfer_testing;
namespace pki = nuvex::orvo::softcsp::testing;

// Quick Test finds these slots by name through the meta-object, so renaming one silently drops its
// step. The first runs once the application exists, the second for an engine before its scene
// loads, so the values made in the first are ready for the second.
class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable() {
        root_ = std::make_unique<pki::ScopedRoot>();
        const std::string tool = nuvex::orvo::testing::buildPath("bin/softcsp").string();
        const std::string rootPath = root_->path().string();
        // The key and certificate go into the container first, then the same certificate file goes
        // into "MY", so the store entry has a key to go with it. "ROOT" and "CA" receive the
        // certificates from root.pem and ca.pem.
        nuvex::orvo::testing::runPeer({tool, "--root", rootPath, "import", "c-user256", "--cert",
                                       pki::pkiPath("user256.pem"), "--key", pki::pkiPath("user256.key"),
                                       "--no-pin"});
        nuvex::orvo::testing::runPeer(
            {tool, "--root", rootPath, "store", "add", "MY", pki::pkiPath("user256.pem")});
        nuvex::orvo::testing::runPeer(
            {tool, "--root", rootPath, "store", "add", "ROOT", pki::pkiPath("root.pem")});
        nuvex::orvo::testing::runPeer(
            {tool, "--root", rootPath, "store", "add", "CA", pki::pkiPath("ca.pem")});
        // The claims are fixed, so scenes can compare against known values. With "iat" 1 and "exp"
        // 2 the token expired two seconds into 1970, so it only suits code that does not enforce
        // expiry.
        const auto token = nuvex::orvo::testing::runPeer({"/usr/bin/python3", "-c",
                                                          "import jwt; print(jwt.encode({'iss': 'CA', 'pid': "
                                                          "'p-7', 'gid': 'g-1', 'rol': 'USER', 'iat': 1, "
                                                          "'exp': 2, 'acc': True}, 'k' * 32, 'HS256'))"});
        // print() ends its output with a newline, which must not become part of the token.
        token_ = QString::fromStdString(token.out).trimmed();
        peer_ = std::make_unique<peers::PythonHttpPeer>();
        proxy_ = std::make_unique<peers::ProxyPeer>("proxyuser", "proxy-pass");
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        // Lets the scene's import statements find the modules in the build tree.
        engine->addImportPath(QString::fromStdString(nuvex::orvo::testing::buildPath("qml").string()));
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("peerUrl"), QString::fromStdString(peer_->url()));
        context->setContextProperty(QStringLiteral("proxyPort"), proxy_->port());
        // The user name and password must match those given to ProxyPeer above, or the proxy
        // scenes fail to authenticate.
        context->setContextProperty(QStringLiteral("proxyUser"), QStringLiteral("proxyuser"));
        context->setContextProperty(QStringLiteral("proxyPassword"), QStringLiteral("proxy-pass"));
        context->setContextProperty(QStringLiteral("tempDir"), temp_.path());
        context->setContextProperty(QStringLiteral("localToken"), token_);
    }

private:
    // The root and the peers are pointers because they start only in applicationAvailable(), not
    // when main() constructs the object.
    std::unique_ptr<pki::ScopedRoot> root_;
    std::unique_ptr<peers::PythonHttpPeer> peer_;
    std::unique_ptr<peers::ProxyPeer> proxy_;
    QTemporaryDir temp_;
    QString token_;
};

int main(int argc, char** argv) {
    // Lives until the run has returned, so the peers and the temporary folder last through every
    // scene.
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "netquery_qml",
                                      nuvex::orvo::testing::sourcePath("client/netquery/tests/qml").c_str(),
                                      &setup);
}

#include "qml_main.moc"
