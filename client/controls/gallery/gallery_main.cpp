// The gallery: renders each page of controls on a real display, writes
// <out>/<page>.png to be looked at, and checks the colours of the items
// named "probe_*" against the palette. Exit code 1 on a wrong colour.
#include "quick_test_run.h"

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

struct Probe {
    const char* page;
    const char* item;
    QPointF at;  // inside the item
    const char* colour;
};

// Accent button face, dialog banner, selected row of the virtual table;
// in the user table (rows 41 pixels high below a 31-pixel header, sorted by
// name), the selected row of an expired certificate and the row of an
// expiring one, right of the names.
constexpr Probe kProbes[] = {
    {"controls", "probe_accent", {6, 6}, "#f7a53a"},
    {"controls", "probe_banner", {4, 30}, "#2c3d55"},
    {"controls", "probe_selected", {8, 70}, "#fff2d8"},
    {"users", "users", {360, 31 + 2 * 41 + 5}, "#ffc3c3"},
    {"users", "users", {360, 31 + 6 * 41 + 5}, "#ffde9b"},
};

}  // namespace

int main(int argc, char** argv) {
    // The settings the controls store (the user table's columns) stay in
    // the run.
    QTemporaryDir home;
    nuvex::orvo::testing::keepPersonFoldersIn(home.path());
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
    QCoreApplication::setApplicationName(QStringLiteral("controls_gallery"));
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    QDir().mkpath(out);
    int failures = 0;
    for (const char* page : {"controls", "popups", "users"}) {
        QQuickView view;
        view.engine()->addImportPath(QString::fromStdString(nuvex::orvo::testing::buildPath("qml").string()));
        const QString name = QString::fromLatin1(page);
        view.setSource(QUrl::fromLocalFile(
            QString::fromStdString(nuvex::orvo::testing::sourcePath("client/controls/gallery").string()) +
            u'/' + name.at(0).toUpper() + name.mid(1) + QStringLiteral(".qml")));
        if (view.status() != QQuickView::Ready) {
            for (const auto& e : view.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
            return 2;
        }
        view.show();
        QEventLoop wait;
        QTimer::singleShot(700, &wait, &QEventLoop::quit);
        wait.exec();
        const QImage shot = view.grabWindow();
        shot.save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
        for (const Probe& probe : kProbes) {
            if (name != QLatin1String(probe.page)) continue;
            auto* item = view.rootObject()->findChild<QQuickItem*>(QString::fromLatin1(probe.item));
            if (!item) {
                std::fprintf(stderr, "%s: no item %s\n", page, probe.item);
                ++failures;
                continue;
            }
            const QPointF p = item->mapToScene(probe.at) * view.devicePixelRatio();
            const QColor got = shot.pixelColor(p.toPoint());
            const QColor want(QString::fromLatin1(probe.colour));
            const bool ok = std::abs(got.red() - want.red()) <= 2 &&
                            std::abs(got.green() - want.green()) <= 2 &&
                            std::abs(got.blue() - want.blue()) <= 2;
            std::printf("%s %s at (%d,%d): %s, want %s%s\n", page, probe.item, p.toPoint().x(),
                        p.toPoint().y(), qPrintable(got.name()), probe.colour, ok ? "" : "  <- WRONG");
            if (!ok) ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
