// Quick Test of the plug-in's QML side; the scene gets "peerUrl", the base
// URL of a real loopback HTTP peer.
#include "peers.h"

#include "testing/tree_paths.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <memory>

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QString::fromStdString(nuvex::orvo::testing::buildPath("qml").string()));
        if (!peer_) peer_ = std::make_unique<nuvex::orvo::transfer_testing::PythonHttpPeer>();
        engine->rootContext()->setContextProperty(QStringLiteral("peerUrl"),
                                                  QString::fromStdString(peer_->url()));
    }

private:
    std::unique_ptr<nuvex::orvo::transfer_testing::PythonHttpPeer> peer_;
};

int main(int argc, char** argv) {
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "toolbelt_qml",
                                      nuvex::orvo::testing::sourcePath("client/toolbelt/tests/qml").c_str(),
                                      &setup);
}

#include "qml_main.moc"
