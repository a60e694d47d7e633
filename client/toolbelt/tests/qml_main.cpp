// Quick Test of the plug-in's QML side; the scene gets "peerUrl", the base
// URL of a real loopback HTTP peer.
#include "peers.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <memory>

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(ORVO_QML_IMPORT_DIR));
        if (!peer_) peer_ = std::make_unique<nuvex::orvo::transfer_testing::PythonHttpPeer>();
        engine->rootContext()->setContextProperty(QStringLiteral("peerUrl"),
                                                  QString::fromStdString(peer_->url()));
    }

private:
    std::unique_ptr<nuvex::orvo::transfer_testing::PythonHttpPeer> peer_;
};

QUICK_TEST_MAIN_WITH_SETUP(toolbelt_qml, Setup)

#include "qml_main.moc"
