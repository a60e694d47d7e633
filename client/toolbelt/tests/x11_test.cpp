// The parts of the utility plug-in that need a real display, run under
// xvfb-run: the window geometry store on real windows and the clipboard
// beside another program (xclip).
#include "qml_window_geometry_store.h"
#include "toolbelt_helpers.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace nuvex::orvo::client;

class X11Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void geometry();
    void geometryFromLargerScreen();
    void clipboard();
};

namespace {

QVariant stored(const QString& key) {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                       QCoreApplication::applicationName());
    return settings.value(QStringLiteral("/window_geometry/main/") + key);
}

void showAndWait(QWindow& window) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

}  // namespace

void X11Test::geometry() {
    QmlWindowGeometryStore store;
    store.setKey(QStringLiteral("main"));
    {
        QWindow window;
        window.setGeometry(100, 120, 300, 200);
        store.setWindow(&window);
        showAndWait(window);  // nothing saved yet: nothing restored
        QCOMPARE(window.geometry(), QRect(100, 120, 300, 200));
        window.close();
    }
    QCOMPARE(stored("maximized").toUInt(), 0u);
    QCOMPARE(stored("width").toInt(), 300);
    QCOMPARE(stored("height").toInt(), 200);
    const int x = stored("x").toInt();
    const int y = stored("y").toInt();
    {
        QWindow window;
        window.setGeometry(10, 10, 50, 50);
        store.setWindow(&window);
        showAndWait(window);
        QTRY_COMPARE(window.size(), QSize(300, 200));
        QCOMPARE(window.position(), QPoint(x, y));
        window.showMaximized();
        QTRY_COMPARE(window.windowState(), Qt::WindowMaximized);
        window.close();
    }
    // Maximised: only the flag, the last size stays.
    QCOMPARE(stored("maximized").toUInt(), 1u);
    QCOMPARE(stored("width").toInt(), 300);
    {
        QWindow window;
        store.setWindow(&window);
        showAndWait(window);
        QTRY_COMPARE(window.windowState(), Qt::WindowMaximized);
        window.close();
    }
}

// A geometry saved on a larger screen (or where a second screen was) comes
// back inside the free area of this one.
void X11Test::geometryFromLargerScreen() {
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                           QCoreApplication::applicationName());
        settings.setValue(QStringLiteral("/window_geometry/wide/maximized"), 0u);
        settings.setValue(QStringLiteral("/window_geometry/wide/x"), 3000);
        settings.setValue(QStringLiteral("/window_geometry/wide/y"), 2500);
        settings.setValue(QStringLiteral("/window_geometry/wide/width"), 4000);
        settings.setValue(QStringLiteral("/window_geometry/wide/height"), 3000);
    }
    QmlWindowGeometryStore store;
    store.setKey(QStringLiteral("wide"));
    QWindow window;
    window.setMinimumSize(QSize(200, 100));
    window.setGeometry(10, 10, 300, 200);
    store.setWindow(&window);
    showAndWait(window);
    const QRect area = window.screen()->availableGeometry();
    QTRY_VERIFY2(area.contains(window.geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                  .arg(window.x())
                                                                  .arg(window.y())
                                                                  .arg(window.width())
                                                                  .arg(window.height())));
    QVERIFY(window.width() >= 200 && window.height() >= 100);
    window.close();
}

void X11Test::clipboard() {
    QmlClipboardProxy proxy;
    QSignalSpy changed(&proxy, &QmlClipboardProxy::dataChanged);
    proxy.setText(QStringLiteral("привет из QML"));
    // xclip asks us for the text: the event loop must run meanwhile.
    QProcess reader;
    reader.start(QStringLiteral("xclip"),
                 {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    QVERIFY(reader.waitForStarted());
    QTRY_COMPARE(reader.state(), QProcess::NotRunning);
    QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()), QStringLiteral("привет из QML"));

    // Another program takes the clipboard.
    QProcess writer;
    writer.start(QStringLiteral("xclip"),
                 {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    QVERIFY(writer.waitForStarted());
    writer.write("from xclip");
    writer.closeWriteChannel();
    QTRY_COMPARE(proxy.text(), QStringLiteral("from xclip"));
    // The text can be read from the new owner before the notice that the
    // owner changed has come in.
    QTRY_VERIFY(changed.count() >= 2);
    writer.kill();
    writer.waitForFinished();
}

int main(int argc, char** argv) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
    QCoreApplication::setApplicationName(QStringLiteral("toolbelt-x11-test"));
    X11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "x11_test.moc"
