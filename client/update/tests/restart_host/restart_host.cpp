// A small client for the restart test: it runs the update flow's QML on a
// real display. Started first, it takes the stand-in's patch and presses OK
// on the restart dialog, which starts this program again through
// DirUpdater.restartProgram(), without arguments. Started again, it swaps the
// downloaded folders in.
//
// Both learn where things are from the environment, which the new instance
// inherits: ORVO_RESTART_HOST_DATA (the data folders), ORVO_RESTART_HOST_SERVER
// (the stand-in's address) and ORVO_RESTART_HOST_STATE (a folder of its own).
// Each start writes "<first|second>.pid" there at its start and
// "<first|second>.outcome" at its end: the flow's outcome, then every QML
// warning, one a line.
#include "testing/tree_paths.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// Presses the OK button of the restart dialog once it is on the screen and
// its layout has settled (the button where it was at the last look).
bool pressOkOnRestartDialog() {
    static QPointF last(-1, -1);
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* dialog = qobject_cast<QQuickWindow*>(window);
        if (!dialog || dialog->objectName() != QLatin1String("updateInfoDialog") || !dialog->isExposed())
            continue;
        QQuickItem* ok = findItem(dialog->contentItem(), QStringLiteral("okButton"));
        if (!ok || !ok->isVisible() || ok->width() <= 0) return false;
        const QPointF centre = ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2));
        if (centre != last) {
            last = centre;
            return false;
        }
        QTest::mouseMove(dialog, centre.toPoint());
        QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        std::fprintf(stderr, "restart host: pressed OK at %g,%g\n", centre.x(), centre.y());
        return true;
    }
    return false;
}

// The flow's outcome; it ends the program.
class Outcome : public QObject {
    Q_OBJECT

public:
    QString text = QStringLiteral("timed out");

public Q_SLOTS:
    void take(const QString& outcome) {
        text = outcome;
        QCoreApplication::quit();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    // The dialogs are this program's only windows; the flow decides when it ends.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const QDir state(qEnvironmentVariable("ORVO_RESTART_HOST_STATE"));
    const QString data = qEnvironmentVariable("ORVO_RESTART_HOST_DATA");
    if (state.path() == QLatin1String(".") || data.isEmpty()) {
        std::fprintf(stderr, "ORVO_RESTART_HOST_STATE and ORVO_RESTART_HOST_DATA name the folders\n");
        return 2;
    }
    const bool restarted = state.exists(QStringLiteral("first.pid"));
    const QString run = restarted ? QStringLiteral("second") : QStringLiteral("first");
    writeFile(state.filePath(run + QStringLiteral(".pid")), QByteArray::number(::getpid()));

    QQmlEngine engine;
    engine.addImportPath(QString::fromStdString(nuvex::orvo::testing::buildPath("qml").string()));
    QStringList warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& list) {
        for (const QQmlError& w : list) warnings << w.toString();
    });
    QQmlComponent component(
        &engine,
        QUrl::fromLocalFile(QString::fromStdString(
            nuvex::orvo::testing::sourcePath("client/update/tests/restart_host/RestartHost.qml").string())));
    std::unique_ptr<QObject> host(component.createWithInitialProperties(
        {{QStringLiteral("serverUrl"), qEnvironmentVariable("ORVO_RESTART_HOST_SERVER")},
         {QStringLiteral("dataFolder"), data}}));
    if (!host) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 2;
    }

    Outcome outcome;
    QObject::connect(host.get(), SIGNAL(finished(QString)), &outcome, SLOT(take(QString)));

    QTimer press;
    if (restarted) {
        QMetaObject::invokeMethod(host.get(), "swap");
    } else {
        QMetaObject::invokeMethod(host.get(), "startRound");
        QObject::connect(&press, &QTimer::timeout, [&press] {
            if (pressOkOnRestartDialog()) press.stop();
        });
        press.start(100);
    }
    QTimer::singleShot(40000, &app, &QCoreApplication::quit);
    app.exec();
    // Leaving the flow's objects behind first lets go of the update lock.
    host.reset();
    warnings.prepend(outcome.text);
    writeFile(state.filePath(run + QStringLiteral(".outcome")), warnings.join(QLatin1Char('\n')).toUtf8());
    return 0;
}

#include "restart_host.moc"
