// A person's walk through the desktop client on a display with a window
// manager (with-xvfb.sh -w), as deskstart starts it, against a real taskhub
// and the platform stand-in: the sign-in dialog, a wrong password, the
// connection settings (no two fields overlap, the connection check
// succeeds), the main window, the documents sample (create a "signing"
// workflow in the JSON form, sign it with the person's key after the PIN,
// its history, the check of its signature with the signer's name and
// certificate, its print
// form saved as PDF and read back with pdftotext), a notification on the
// bell and its list, closing (logout at taskhub, exit 0), and a start with
// taskhub down. It runs on a 1280x800 and on a 1024x600 screen (two CTest
// tests) and goes as a person with a keyboard does: Return, Escape and
// Space on an error card, every dialog typed into before any click, the
// navigation and the tabs, the window frames inside the screen and the
// main window's layout checked from its minimum size up. Each step leaves a
// screen picture in build/<type>/desktop-walk/<width>x<height>/, taken once
// the cards have faded in; every step awaits what it must show. After
// the walk openssl verifies the signature it made, and neither the password,
// the PIN nor a token may be found in standard error or in the client's log.
//
// The test program plays two parts: without arguments it sets up the
// services and runs the client twice as a child of its own
// ("--child <phase> ..."), which starts the client through the launcher's
// library and drives it by objectName.
#include "deskstart/launcher.h"
#include "softcsp/testing/test_pki.h"
#include "testing/loopback_http.h"
#include "testing/platform_standin.h"
#include "testing/tree_paths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using nuvex::orvo::testing::PlatformStandin;
using nuvex::orvo::testing::StandinUser;

// What the walk takes from the checkout and from the build folder.
QString fromSource(const char* relative) {
    return QString::fromStdString(nuvex::orvo::testing::sourcePath(relative).string());
}
QString fromBuild(const char* relative) {
    return QString::fromStdString(nuvex::orvo::testing::buildPath(relative).string());
}

const QString kUser = QStringLiteral("walker");
const QString kPassword = QStringLiteral("walk-pass-7301");
const QString kPin = QStringLiteral("walk-pin-5829");
const QString kPersonId = QStringLiteral("7b1e4c2a-5d3f-4e6a-9c8b-2a1d0e3f4b5c");
const QString kContainer = QStringLiteral("walk-user256");
// The signer's name in the test PKI's certificate "user256".
const QString kSigner = QStringLiteral("Иванов Иван Иванович");
const QString kTitle = QStringLiteral("Договор поставки № 17");
// Ten lines and an empty one among them, as a person writes paragraphs,
// more than the field shows at once; one is indented and holds runs of
// blanks, which are signed as typed.
const QString kIndented = QStringLiteral("  Отступ,   три");
const QString kText = QStringLiteral(
                          "Поставщик передаёт товар.\nПокупатель принимает и оплачивает его.\n\n"
                          "Срок поставки: 10 дней.\n") +
                      kIndented +
                      QStringLiteral(
                          "\nПункт 6.\nПункт 7.\nПункт 8.\nПункт 9.\n"
                          "Последняя строка.");
// Generous: a slow machine with two busy cores signs, checks and renders.
constexpr int kStepTimeoutMs = 60000;

// The child: one run of the client.

QQuickWindow* findWindow(const std::function<bool(QQuickWindow*)>& test) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isVisible() && test(quick)) return quick;
    }
    return nullptr;
}

// By objectName, through the visual tree (an item's QObject parent need not
// be its visual one).
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return root->findChild<QQuickItem*>(name);
}

QQuickItem* item(QQuickWindow* window, const char* name) {
    return window ? findItem(window->contentItem(), QString::fromLatin1(name)) : nullptr;
}

class Driver {
public:
    Driver(QString shots, int step) : shots_(std::move(shots)), step_(step) {}

    void shot(QQuickWindow* window, const char* name) {
        QTest::qWait(300);  // the first frame
        settleFades(window);
        const QString file =
            QStringLiteral("%1/%2-%3.png").arg(shots_).arg(step_++, 2, 10, QChar('0')).arg(name);
        if (!window->grabWindow().save(file)) std::fprintf(stderr, "walk: no picture %s\n", qPrintable(file));
    }

    // Keys go to the window that has the focus: a new dialog gets it from
    // the window manager, a moment after it shows.
    static void activate(QQuickWindow* window) {
        if (QGuiApplication::focusWindow() == window) return;
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window, 10000))
            std::fprintf(stderr, "walk: the window %s did not get the focus\n", qPrintable(window->title()));
    }

    void click(QQuickWindow* window, QQuickItem* target) {
        if (!target) {
            std::fprintf(stderr, "walk: no item to click\n");
            return;
        }
        // A window that has just opened lays its items out on its first frames.
        (void)QTest::qWaitForWindowExposed(window, 10000);
        (void)QTest::qWaitFor([&] { return target->width() > 0 && target->height() > 0; }, 10000);
        QTest::qWait(100);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    void type(QQuickWindow* window, QQuickItem* field, const QString& text) {
        if (!field) {
            std::fprintf(stderr, "walk: no field to type into\n");
            return;
        }
        activate(window);
        click(window, field);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
        // Letters outside ASCII have no key code of their own: their text goes.
        for (const QChar ch : text) {
            if (ch == QLatin1Char('\n'))
                QTest::keyClick(window, Qt::Key_Return);
            else if (ch.unicode() < 128)
                QTest::keyClick(window, ch.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }

    // A key that may close `window`: the window can be gone once the press
    // is processed (a dialog destroys itself as it closes), and the release
    // then goes nowhere.
    static void closingKey(QQuickWindow* window, Qt::Key key,
                           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPointer<QQuickWindow> pressed(window);
        QTest::keyPress(window, key, modifiers);
        if (pressed) QTest::keyRelease(pressed, key, modifiers);
    }

    // Keys as a person types them, to whatever has the focus.
    static void keys(QQuickWindow* window, const QString& text) {
        for (const QChar ch : text) {
            if (ch.unicode() < 128)
                QTest::keyClick(window, ch.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }

    // Types into the field that has the keyboard focus without a click,
    // once the focus is in the field named `field` (the person sees the
    // caret there); false when it never gets there.
    static bool typeFocused(QQuickWindow* window, const char* field, const QString& text) {
        activate(window);
        if (!QTest::qWaitFor([&] { return focusedIn(window, field); }, 10000)) {
            std::fprintf(stderr, "walk: the focus is not in %s but in %s\n", field,
                         qPrintable(focusPath(window)));
            return false;
        }
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
        keys(window, text);
        return true;
    }

    // Whether the item with the keyboard focus is the one named `name` or
    // lies inside it.
    static bool focusedIn(QQuickWindow* window, const char* name) {
        for (QQuickItem* i = window->activeFocusItem(); i; i = i->parentItem())
            if (i->objectName() == QLatin1String(name)) return true;
        return false;
    }

    static QString focusPath(QQuickWindow* window) {
        QStringList path;
        for (QQuickItem* i = window->activeFocusItem(); i; i = i->parentItem())
            if (!i->objectName().isEmpty()) path << i->objectName();
        return window->activeFocusItem() ? path.join(" < ") : QStringLiteral("nothing");
    }

    // A fading card is half transparent: wait until every card is wholly
    // shown or gone.
    static void settleFades(QQuickWindow* window) {
        (void)QTest::qWaitFor(
            [window] {
                bool settled = true;
                std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                    if (QString::fromLatin1(item->metaObject()->className())
                            .startsWith("NotificationScreen")) {
                        const qreal want = item->isVisible() ? 1.0 : 0.0;
                        if (!qFuzzyCompare(1.0 + item->opacity(), 1.0 + want)) settled = false;
                    }
                    for (QQuickItem* child : item->childItems()) walk(child);
                };
                walk(window->contentItem());
                return settled;
            },
            5000);
    }

    // A widget window (the file dialog of the system's kind).
    void shot(QWidget* widget, const char* name) {
        QTest::qWait(300);
        const QString file =
            QStringLiteral("%1/%2-%3.png").arg(shots_).arg(step_++, 2, 10, QChar('0')).arg(name);
        if (!widget->grab().save(file)) std::fprintf(stderr, "walk: no picture %s\n", qPrintable(file));
    }

private:
    QString shots_;
    int step_;
};

#define WALK_CHECK(condition, what)                                \
    do {                                                           \
        if (!(condition)) {                                        \
            std::fprintf(stderr, "walk: step failed: %s\n", what); \
            return 2;                                              \
        }                                                          \
    } while (false)

QString errorText(QQuickWindow* dialog) {
    auto* screen = QQmlProperty::read(dialog, QStringLiteral("errorScreen")).value<QQuickItem*>();
    return screen && screen->isVisible() ? screen->property("text").toString() : QString();
}

bool wait(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, kStepTimeoutMs);
}

// Points the client's local factory at the taskhub of this walk, which
// listens on a port of its own rather than the installed one.
void pointAtLocalService(QQmlEngine& engine, const QString& url) {
    QQmlComponent component(&engine);
    component.setData(
        QStringLiteral(
            "import QtQml 2.15\nimport Tarvik.Nuvex.Orvo.Deskflows 1.0 as D\n"
            "QtObject { Component.onCompleted: D.Services.requestFactory.init(undefined, \"%1\") }")
            .arg(url)
            .toUtf8(),
        QUrl());
    std::unique_ptr<QObject> done(component.create());
    if (!done) std::fprintf(stderr, "walk: %s\n", qPrintable(component.errorString()));
}

QQuickWindow* signInDialog() {
    return findWindow([](QQuickWindow* w) { return w->objectName() == QLatin1String("authDialog"); });
}

QQuickWindow* windowNamed(const char* name) {
    return findWindow([name](QQuickWindow* w) { return w->objectName() == QLatin1String(name); });
}

QQuickWindow* windowTitled(const QString& title) {
    return findWindow([&title](QQuickWindow* w) { return w->title() == title; });
}

bool shown(const QQuickItem* item) {
    for (const QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() <= 0) return false;
    return item != nullptr;
}

// The first item on show whose text is `text`, through the visual tree.
QQuickItem* itemWithText(QQuickItem* root, const QString& text) {
    if (!root) return nullptr;
    if (root->property("text").toString() == text && shown(root)) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = itemWithText(child, text)) return found;
    return nullptr;
}

QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : QString();
}

// The fields a person reads or fills: labels, text inputs, buttons and
// check boxes that are on show inside the window.
void collectFields(QQuickItem* item, QList<QQuickItem*>& fields) {
    if (!shown(item)) return;
    const bool field = item->inherits("QQuickText") || item->inherits("QQuickTextInput") ||
                       item->inherits("QQuickTextEdit") || item->inherits("QQuickAbstractButton");
    if (field && item->width() > 1 && item->height() > 1) {
        fields.append(item);
        // A button's own label lies inside it by design.
        if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextInput")) return;
    }
    for (QQuickItem* child : item->childItems()) collectFields(child, fields);
}

// Pairs of fields that cover one another, "first / second" by their texts
// or names; empty when the layout keeps them apart.
QStringList overlaps(QQuickWindow* window) {
    QList<QQuickItem*> fields;
    collectFields(window->contentItem(), fields);
    const QRectF visible(0, 0, window->width(), window->height());
    QStringList found;
    for (int i = 0; i < fields.size(); ++i) {
        const QRectF a = fields[i]->mapRectToScene(fields[i]->boundingRect()).intersected(visible);
        for (int j = i + 1; j < fields.size(); ++j) {
            if (fields[i]->isAncestorOf(fields[j]) || fields[j]->isAncestorOf(fields[i])) continue;
            const QRectF b = fields[j]->mapRectToScene(fields[j]->boundingRect()).intersected(visible);
            const QRectF both = a.intersected(b);
            // Anti-aliased edges may touch; a covered field loses more.
            if (both.width() > 2 && both.height() > 2) {
                const auto name = [](QQuickItem* f) {
                    const QString text = textOf(f);
                    return text.isEmpty()
                               ? QString::fromLatin1(f->metaObject()->className()) + ":" + f->objectName()
                               : text;
                };
                found << name(fields[i]) + " / " + name(fields[j]);
            }
        }
    }
    return found;
}

// A value of the running application, read through a small QML object.
QVariant evaluate(QQmlEngine& engine, const QString& imports, const QString& expression) {
    QQmlComponent component(&engine);
    component.setData((imports + "\nQtObject { readonly property var value: " + expression + " }").toUtf8(),
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    if (!object) {
        std::fprintf(stderr, "walk: %s\n", qPrintable(component.errorString()));
        return {};
    }
    return object->property("value");
}

QQuickItem* uiElement(QQuickWindow* main, const char* name) {
    QVariant element;
    QMetaObject::invokeMethod(main, "getUiElement", Q_RETURN_ARG(QVariant, element),
                              Q_ARG(QVariant, QString::fromLatin1(name)));
    return qobject_cast<QQuickItem*>(element.value<QObject*>());
}

// The connection settings from the sign-in dialog: with the proxy ticked no
// two fields overlap, and the check reaches the platform.
int connectionSettings(QQuickWindow* signIn, Driver& driver, const QString& serverUrl) {
    driver.click(signIn, item(signIn, "networkSettings"));
    QQuickWindow* settings = nullptr;
    WALK_CHECK(wait([&] { return (settings = windowNamed("networkSettingsDialog")) != nullptr; }),
               "the connection settings");
    WALK_CHECK(wait([&] { return itemWithText(settings->contentItem(), serverUrl) != nullptr; }),
               "the server's address in the connection settings");
    driver.shot(settings, "connection-settings");
    QQuickItem* useProxy = item(settings, "useProxy");
    WALK_CHECK(useProxy, "the proxy box");
    driver.click(settings, useProxy);
    WALK_CHECK(
        wait([&] { return useProxy->property("checked").toBool() && shown(item(settings, "address")); }),
        "the proxy fields");
    // At the smallest size the dialog allows and at the size it opens with.
    const QSize opened = settings->size();
    for (const QSize size : {settings->minimumSize().expandedTo(QSize(1, 1)), opened}) {
        settings->resize(size);
        QTest::qWait(200);
        const QStringList covered = overlaps(settings);
        if (!covered.isEmpty()) {
            driver.shot(settings, "connection-settings-overlap");
            std::fprintf(stderr, "walk: overlapping fields at %dx%d: %s\n", size.width(), size.height(),
                         qPrintable(covered.join("; ")));
            return 2;
        }
    }
    driver.shot(settings, "connection-settings-proxy");
    driver.click(settings, useProxy);
    WALK_CHECK(wait([&] { return !useProxy->property("checked").toBool(); }), "the proxy box cleared");
    QQuickItem* check = nullptr;
    WALK_CHECK(wait([&] {
                   check = itemWithText(settings->contentItem(), QStringLiteral("Проверка подключения"));
                   return check && check->inherits("QQuickAbstractButton");
               }),
               "the connection check button");
    driver.click(settings, check);
    WALK_CHECK(wait([&] {
                   return itemWithText(settings->contentItem(), QStringLiteral("Подключение установлено")) !=
                          nullptr;
               }),
               "\"Подключение установлено\"");
    driver.shot(settings, "connection-check");
    settings->close();
    WALK_CHECK(wait([&] { return windowNamed("networkSettingsDialog") == nullptr; }), "the settings closed");
    return 0;
}

// The folder of the pictures of this screen's size, below `shots`.
QString screenShots(QString shots) {
    const QSize screen = QGuiApplication::primaryScreen()->size();
    shots += QStringLiteral("/%1x%2").arg(screen.width()).arg(screen.height());
    QDir().mkpath(shots);
    return shots;
}

// The print form's save dialog opens in the person's documents folder with
// the document's title as the file's name.
int saveDialogOffers(QFileDialog* save, QLineEdit* name, Driver& driver) {
    const QString documents = QDir::home().filePath(QStringLiteral("Documents"));
    driver.shot(save, "save-pdf-offered");
    if (save->directory().absolutePath() != documents || name->text() != kTitle + QStringLiteral(".pdf")) {
        std::fprintf(stderr, "walk: the save dialog offers \"%s\" in %s\n", qPrintable(name->text()),
                     qPrintable(save->directory().absolutePath()));
        WALK_CHECK(false, "the document's title in the documents folder");
    }
    return 0;
}

QQuickItem* listRow(QQuickItem* tab, int index) {
    return findItem(tab, QStringLiteral("workflow_%1").arg(index));
}

// The row of the document titled `title`, wherever the list sorts it.
QQuickItem* listRowTitled(QQuickItem* tab, const QString& title) {
    for (int index = 0;; ++index) {
        QQuickItem* row = listRow(tab, index);
        if (!row || textOf(findItem(row, QStringLiteral("title"))) == title) return row;
    }
}

// The person's screen and keyboard: the frames of the windows inside the
// screen, the main window's layout from its minimum size up, the keys on an
// error card, and each dialog typed into before any click.

const QString kWrongPassword = QStringLiteral("not-the-password");

// The window manager's frame of `window` lies inside the screen's free area.
bool frameInScreen(QWindow* window, const char* what) {
    if (!window) return false;
    // The frame is known once the window manager has framed the window.
    if (!(window->flags() & Qt::FramelessWindowHint))
        (void)QTest::qWaitFor([window] { return window->frameMargins().top() > 0; }, 5000);
    QTest::qWait(100);
    const QRect frame = window->frameGeometry();
    const QRect area = window->screen()->availableGeometry();
    if (area.contains(frame)) return true;
    std::fprintf(stderr, "walk: %s: its frame %d,%d %dx%d is not inside the screen's %d,%d %dx%d\n", what,
                 frame.x(), frame.y(), frame.width(), frame.height(), area.x(), area.y(), area.width(),
                 area.height());
    return false;
}

// What the shared layout checks find in `window`: fields on one another and
// fields cut off.
QStringList layoutFaults(QQmlEngine& engine, QQuickWindow* window) {
    QQmlComponent component(&engine);
    component.setData(
        "import QtQml 2.15\nimport Tarvik.Nuvex.Orvo.Testing 1.0\n"
        "QtObject { function check(root) {\n"
        "  return Layout.overlaps(root).map(function (p) { return 'overlap: ' + p })\n"
        "      .concat(Layout.cutOff(root).map(function (f) { return 'cut: ' + f })) } }",
        QUrl());
    std::unique_ptr<QObject> checks(component.create());
    if (!checks) return {QStringLiteral("no layout checks: ") + component.errorString()};
    QVariant faults;
    QMetaObject::invokeMethod(checks.get(), "check", Q_RETURN_ARG(QVariant, faults),
                              Q_ARG(QVariant, QVariant::fromValue<QObject*>(window->contentItem())));
    return faults.toStringList();
}

// The name and a wrong password typed as a person does at the start: into
// the field that has the focus, Tab to the next, Return to sign in.
int signInByKeyboard(QQuickWindow* dialog) {
    WALK_CHECK(frameInScreen(dialog, "the sign-in dialog"), "the sign-in dialog inside the screen");
    WALK_CHECK(Driver::typeFocused(dialog, "login", kUser), "the user name typed before any click");
    QTest::keyClick(dialog, Qt::Key_Tab);
    WALK_CHECK(Driver::typeFocused(dialog, "password", kWrongPassword), "Tab to the password");
    QTest::keyClick(dialog, Qt::Key_Return);
    return 0;
}

// Return, Escape and Space on the error card dismiss the card and do
// nothing else: no second sign-in, the dialog (and with it the program)
// stays, no space in the password. The card is left on show.
int errorCardKeys(QQuickWindow* dialog, Driver& driver) {
    auto* card = QQmlProperty::read(dialog, QStringLiteral("errorScreen")).value<QQuickItem*>();
    auto* busy = QQmlProperty::read(dialog, QStringLiteral("busyScreen")).value<QQuickItem*>();
    WALK_CHECK(card && busy, "the sign-in dialog's card");
    const auto wrong = [dialog] {
        return errorText(dialog) == QStringLiteral("Неверное имя пользователя или пароль");
    };
    Driver::activate(dialog);
    WALK_CHECK(wait([&] { return card->hasActiveFocus(); }), "the card holds the keyboard focus");

    QTest::keyClick(dialog, Qt::Key_Return);
    WALK_CHECK(wait([&] { return !card->isVisible(); }), "Return dismissed the card");
    WALK_CHECK(!QTest::qWaitFor([&] { return busy->isVisible() || card->isVisible(); }, 1500),
               "Return on the card sent no sign-in");
    WALK_CHECK(wait([&] { return Driver::focusedIn(dialog, "password"); }), "the focus back in the password");
    driver.shot(dialog, "card-return");

    QTest::keyClick(dialog, Qt::Key_Return);
    WALK_CHECK(wait(wrong), "Return in the password signs in again");
    QTest::keyClick(dialog, Qt::Key_Escape);
    WALK_CHECK(wait([&] { return !card->isVisible(); }), "Escape dismissed the card");
    QTest::qWait(1000);
    WALK_CHECK(signInDialog() == dialog && dialog->isVisible(), "Escape on the card left the sign-in open");

    QTest::keyClick(dialog, Qt::Key_Return);
    WALK_CHECK(wait(wrong), "the card once more");
    QTest::keyClick(dialog, Qt::Key_Space);
    WALK_CHECK(wait([&] { return !card->isVisible(); }), "Space dismissed the card");
    WALK_CHECK(textOf(item(dialog, "password")) == kWrongPassword, "Space on the card typed nothing");

    QTest::keyClick(dialog, Qt::Key_Return);
    WALK_CHECK(wait(wrong), "the card for the click");
    return 0;
}

// The connection settings by the keyboard: the address field has the focus
// when the dialog opens, Return saves (or the card says why not), Escape
// dismisses that card and then closes the dialog.
int connectionSettingsByKeyboard(QQuickWindow* signIn, Driver& driver, const QString& serverUrl) {
    driver.click(signIn, item(signIn, "networkSettings"));
    QPointer<QQuickWindow> settings;
    WALK_CHECK(wait([&] { return (settings = windowNamed("networkSettingsDialog")) != nullptr; }),
               "the connection settings");
    WALK_CHECK(wait([&] { return itemWithText(settings->contentItem(), serverUrl) != nullptr; }),
               "the server's address in the connection settings");
    WALK_CHECK(frameInScreen(settings, "the connection settings"),
               "the connection settings inside the screen");
    WALK_CHECK(Driver::typeFocused(settings, "serverUrl", serverUrl), "the address typed before any click");
    driver.shot(settings, "connection-settings-typed");
    Driver::closingKey(settings, Qt::Key_Return);
    WALK_CHECK(wait([&] { return !settings || !settings->isVisible() || !errorText(settings).isEmpty(); }),
               "Return saved the connection settings");
    if (settings && settings->isVisible()) {
        // Only an administrator of the computer may change them.
        driver.shot(settings, "connection-settings-refused");
        Driver::closingKey(settings, Qt::Key_Escape);
        WALK_CHECK(wait([&] { return settings && errorText(settings).isEmpty(); }),
                   "Escape dismissed the card");
        QTest::qWait(500);
        WALK_CHECK(settings && settings->isVisible(), "Escape on the card left the settings open");
        Driver::closingKey(settings, Qt::Key_Escape);
    }
    WALK_CHECK(wait([&] { return windowNamed("networkSettingsDialog") == nullptr; }), "the settings closed");
    return 0;
}

// The navigation and the content's tabs show the same thing: the first
// tab's item is selected after sign-in, choosing an item brings its tab,
// choosing a tab selects its item.
int navigationFollowsTabs(QQuickWindow* main, Driver& driver) {
    QQuickItem* documentsItem = uiElement(main, "orvo_signing_item");
    QQuickItem* receivedItem = uiElement(main, "orvo_notifications_item");
    QQuickItem* documentsTab = uiElement(main, "orvo_signing_tab");
    QQuickItem* receivedTab = uiElement(main, "orvo_notifications_tab");
    WALK_CHECK(documentsItem && receivedItem && documentsTab && receivedTab, "the samples' items and tabs");
    const auto agree = [&](bool documents) {
        return documentsItem->property("selected").toBool() == documents &&
               receivedItem->property("selected").toBool() == !documents &&
               shown(documentsTab) == documents && shown(receivedTab) == !documents;
    };
    WALK_CHECK(wait([&] { return agree(true); }), "the documents' item selected with its tab after sign-in");
    driver.click(main, receivedItem);
    WALK_CHECK(wait([&] { return agree(false); }), "\"Полученные\" shows the notifications");
    driver.shot(main, "received");
    driver.click(main, itemWithText(item(main, "tabs"), QStringLiteral("Документы")));
    WALK_CHECK(wait([&] { return agree(true); }), "the documents' tab selects its item");
    driver.click(main, itemWithText(item(main, "tabs"), QStringLiteral("Уведомления")));
    WALK_CHECK(wait([&] { return agree(false); }), "the notifications' tab selects its item");
    driver.click(main, documentsItem);
    WALK_CHECK(wait([&] { return agree(true); }), "the documents' item brings its tab");
    return 0;
}

// A new document the person began and then drops with Escape: they are
// asked first; "Нет" (Return, the default) keeps the form, "Да" drops it.
int newDocumentEscape(QQuickWindow* main, QQuickItem* tab, Driver& driver) {
    driver.click(main, findItem(tab, QStringLiteral("createButton")));
    QPointer<QQuickWindow> create;
    WALK_CHECK(
        wait([&] { return (create = windowNamed("createDialog")) != nullptr && item(create, "orderField"); }),
        "the new document's form");
    WALK_CHECK(frameInScreen(create, "the new document"), "the new document inside the screen");
    // The title is typed into before any click or key.
    WALK_CHECK(Driver::typeFocused(create, "titleField", QStringLiteral("Черновик")),
               "the title focused first");
    Driver::closingKey(create, Qt::Key_Escape);
    QPointer<QQuickWindow> question;
    WALK_CHECK(wait([&] { return (question = windowNamed("dropDocumentQuestion")) != nullptr; }),
               "Escape asks before the typed text is lost");
    WALK_CHECK(frameInScreen(question, "the question"), "the question inside the screen");
    driver.shot(question, "drop-document-question");
    Driver::activate(question);
    Driver::closingKey(question, Qt::Key_Return);
    WALK_CHECK(wait([&] { return !question && create && create->isVisible(); }), "\"Нет\" keeps the form");
    WALK_CHECK(textOf(item(create, "titleField")) == QStringLiteral("Черновик"), "the typed title kept");
    Driver::activate(create);
    Driver::closingKey(create, Qt::Key_Escape);
    WALK_CHECK(wait([&] { return (question = windowNamed("dropDocumentQuestion")) != nullptr; }),
               "Escape asks again");
    Driver::activate(question);
    WALK_CHECK(wait([&] { return Driver::focusedIn(question, "noButton"); }), "the focus on \"Нет\"");
    QTest::keyClick(question, Qt::Key_Tab, Qt::ShiftModifier);
    if (!QTest::qWaitFor([&] { return Driver::focusedIn(question, "yesButton"); }, 5000))
        std::fprintf(stderr, "walk: the focus in %s\n", qPrintable(Driver::focusPath(question)));
    WALK_CHECK(Driver::focusedIn(question, "yesButton"), "Shift+Tab to \"Да\"");
    Driver::closingKey(question, Qt::Key_Space);
    WALK_CHECK(wait([&] { return !question && !create; }), "\"Да\" drops the form");
    WALK_CHECK(!listRow(tab, 0), "nothing created");
    return 0;
}

// The title of the new document typed by the keyboard: Shift+Tab to the
// type and Tab back.
bool titleByKeyboard(QQuickWindow* create) {
    if (!QTest::qWaitFor([&] { return Driver::focusedIn(create, "titleField"); }, 10000)) return false;
    QTest::keyClick(create, Qt::Key_Tab, Qt::ShiftModifier);
    if (!QTest::qWaitFor([&] { return Driver::focusedIn(create, "typeBox"); }, 10000)) return false;
    QTest::keyClick(create, Qt::Key_Tab);
    return Driver::typeFocused(create, "titleField", kTitle);
}

// A second document typed wholly by the keyboard (Tab from field to field,
// Return creates it), then the list moved with Up and Down.
int listArrowKeys(QQuickWindow* main, QQuickItem* tab, Driver& driver) {
    driver.click(main, findItem(tab, QStringLiteral("createButton")));
    QPointer<QQuickWindow> create;
    WALK_CHECK(
        wait([&] { return (create = windowNamed("createDialog")) != nullptr && item(create, "orderField"); }),
        "the new document's form");
    WALK_CHECK(Driver::typeFocused(create, "titleField", QStringLiteral("Акт сверки")),
               "the title focused first");
    QTest::keyClick(create, Qt::Key_Tab);
    WALK_CHECK(Driver::typeFocused(create, "textField", QStringLiteral("Сверка за квартал.")),
               "Tab to the text");
    QTest::keyClick(create, Qt::Key_Tab);
    WALK_CHECK(Driver::typeFocused(create, "orderField", QStringLiteral("1700000043")), "Tab to the number");
    driver.shot(create, "create-by-keyboard");
    Driver::closingKey(create, Qt::Key_Return);
    WALK_CHECK(wait([&] { return !create; }), "Return created the document");
    WALK_CHECK(wait([&] { return listRow(tab, 1) != nullptr && !tab->property("busy").toBool(); }),
               "two documents listed");
    const int created = tab->property("currentIndex").toInt();
    driver.click(main, listRow(tab, created));
    QQuickItem* list = findItem(tab, QStringLiteral("workflowList"));
    WALK_CHECK(list && wait([&] { return list->hasActiveFocus(); }), "the list takes the focus");
    const int other = created == 0 ? 1 : 0;
    QTest::keyClick(main, other > created ? Qt::Key_Down : Qt::Key_Up);
    WALK_CHECK(wait([&] { return tab->property("currentIndex").toInt() == other; }),
               "the arrow moves the choice");
    driver.shot(main, "list-moved");
    QTest::keyClick(main, other > created ? Qt::Key_Up : Qt::Key_Down);
    WALK_CHECK(wait([&] { return tab->property("currentIndex").toInt() == created; }), "and back");
    return 0;
}

// The main window inside the screen with the empty details pane closed, and
// no field cut or overlapped at the size it opens with, maximised and at
// its minimum size; the documents list moves with the arrow keys.
int mainWindowLayout(QQmlEngine& engine, QQuickWindow* main, Driver& driver) {
    WALK_CHECK(frameInScreen(main, "the main window"), "the main window inside the screen");
    QQuickItem* details = item(main, "details");
    WALK_CHECK(details && details->width() == 0, "the empty details pane closed");
    const QSize opened = main->size();
    const QPoint at = main->position();
    struct Size {
        const char* name;
        std::function<void()> apply;
    };
    const Size sizes[] = {
        {"layout-opened", [] {}},
        {"layout-maximised", [main] { main->showMaximized(); }},
        {"layout-minimum",
         [main] {
             main->showNormal();
             main->resize(main->minimumSize());
         }},
    };
    for (const Size& size : sizes) {
        const QSize before = main->size();
        size.apply();
        if (std::string(size.name) != "layout-opened")
            (void)QTest::qWaitFor([&] { return main->size() != before; }, 5000);
        QTest::qWait(500);
        const QStringList faults = layoutFaults(engine, main);
        driver.shot(main, size.name);
        if (!faults.isEmpty()) {
            std::fprintf(stderr, "walk: the main window at %dx%d: %s\n", main->width(), main->height(),
                         qPrintable(faults.join("; ")));
            return 2;
        }
    }
    main->setGeometry(QRect(at, opened));
    (void)QTest::qWaitFor([&] { return main->size() == opened; }, 5000);
    return 0;
}

// Whether the text cursor of the multi-line `field` lies inside the part of
// it on show, and the field is at least `height` high.
bool cursorShown(QQuickItem* field, qreal height) {
    auto* area = QQmlProperty::read(field, QStringLiteral("textArea")).value<QQuickItem*>();
    auto* flick = QQmlProperty::read(field, QStringLiteral("flickableItem")).value<QQuickItem*>();
    if (!area || !flick || field->height() < height) return false;
    const QRectF cursor = area->property("cursorRectangle").toRectF();
    const QRectF seen = flick->mapRectToItem(area, QRectF(0, 0, flick->width(), flick->height()));
    // The part on show lies on the text, not on an empty strip past its end.
    return seen.top() >= -0.5 && seen.bottom() <= area->height() + 0.5 && seen.contains(cursor);
}

// The document's text of ten lines, more than the field shows: the field
// keeps its height and the line of the cursor stays on show as the person
// types, and after Ctrl+Home and Ctrl+End.
int longText(QQuickWindow* create, Driver& driver) {
    QQuickItem* field = item(create, "textField");
    WALK_CHECK(field, "the text field");
    const qreal height = field->height();
    WALK_CHECK(height >= 60, "the text field a few lines high");
    driver.type(create, field, kText);
    const auto report = [&](const char* when) {
        std::fprintf(stderr, "walk: %s: the text field %gx%g (at first %g high), its cursor at %g\n", when,
                     field->width(), field->height(), height,
                     QQmlProperty::read(field, QStringLiteral("textArea"))
                         .value<QQuickItem*>()
                         ->property("cursorRectangle")
                         .toRectF()
                         .y());
    };
    if (!QTest::qWaitFor([&] { return cursorShown(field, height); }, 5000)) {
        driver.shot(create, "long-text-hidden");
        report("typed");
        WALK_CHECK(false, "the last line typed on show");
    }
    driver.shot(create, "long-text-end");
    QTest::keyClick(create, Qt::Key_Home, Qt::ControlModifier);
    if (!QTest::qWaitFor([&] { return cursorShown(field, height); }, 5000)) {
        report("Ctrl+Home");
        WALK_CHECK(false, "the first line on show after Ctrl+Home");
    }
    driver.shot(create, "long-text-home");
    QTest::keyClick(create, Qt::Key_End, Qt::ControlModifier);
    if (!QTest::qWaitFor([&] { return cursorShown(field, height); }, 5000)) {
        report("Ctrl+End");
        WALK_CHECK(false, "the last line on show after Ctrl+End");
    }
    return 0;
}

// The platform's next answer to the list of documents, spoilt once.
bool spoilNextList(std::uint16_t standinPort, const std::string& fault) {
    const auto reply = nuvex::orvo::testing::httpRequest(
        standinPort, "POST", "/__control/fault",
        R"({"path": "/nuvex/orvo/service/monit/proto/Monit", "method": "getWorkflows", "times": 1, )" +
            std::string(fault == "delay" ? R"("delay_ms": 4000, )" : "") + R"("fault": ")" + fault + "\"}");
    if (reply.status != 200) std::fprintf(stderr, "walk: the fault refused: %s\n", reply.body.c_str());
    return reply.status == 200;
}

// With documents listed, an answer that is no list shows an error and never
// "Документов пока нет"; a slow answer says that it is awaited.
int listFaults(QQuickWindow* main, QQuickItem* tab, Driver& driver, std::uint16_t standinPort) {
    QQuickItem* refresh = findItem(tab, QStringLiteral("refreshButton"));
    QQuickItem* status = findItem(tab, QStringLiteral("status"));
    QQuickItem* card = findItem(tab, QStringLiteral("errorScreen"));
    WALK_CHECK(refresh && status && card, "the documents' refresh, status and card");
    WALK_CHECK(spoilNextList(standinPort, "malformed"), "the list spoilt");
    driver.click(main, refresh);
    if (!wait([&] { return card->isVisible() && !tab->property("busy").toBool(); })) {
        driver.shot(main, "list-unreadable");
        std::fprintf(stderr, "walk: the status reads \"%s\"\n", qPrintable(textOf(status)));
        WALK_CHECK(false, "an unreadable list shows an error");
    }
    driver.shot(main, "list-unreadable");
    WALK_CHECK(textOf(status) != QStringLiteral("Документов пока нет"),
               "an unreadable list does not read as no documents");
    if (!textOf(card).startsWith(QStringLiteral("Список документов не прочитан"))) {
        std::fprintf(stderr, "walk: the card reads \"%s\"\n", qPrintable(textOf(card)));
        WALK_CHECK(false, "the card says that the list was not read");
    }
    driver.click(main, card);
    WALK_CHECK(wait([&] { return !card->isVisible(); }), "the error clicked away");
    WALK_CHECK(spoilNextList(standinPort, "delay"), "the list slowed");
    driver.click(main, refresh);
    WALK_CHECK(wait([&] { return tab->property("busy").toBool(); }), "the list asked again");
    WALK_CHECK(textOf(status) == QStringLiteral("Ждите..."), "a slow list says that it is awaited");
    driver.shot(main, "list-slow");
    WALK_CHECK(wait([&] { return !tab->property("busy").toBool() && listRow(tab, 1) != nullptr; }),
               "the list back after the slow answer");
    return 0;
}

// The documents sample: the person's list, a new "signing" workflow, its
// signature, history, signature check and print form.
int documents(QQmlEngine& engine, QQuickWindow* main, Driver& driver, const QString& pdf,
              std::uint16_t standinPort) {
    QQuickItem* navigationItem = uiElement(main, "orvo_signing_item");
    WALK_CHECK(navigationItem, "the documents' navigation item");
    driver.click(main, navigationItem);
    WALK_CHECK(wait([&] { return navigationItem->property("selected").toBool(); }), "the item selected");
    QQuickItem* tabButton = nullptr;
    WALK_CHECK(wait([&] {
                   tabButton = itemWithText(item(main, "tabs"), QStringLiteral("Документы"));
                   return tabButton != nullptr;
               }),
               "the documents' tab button");
    driver.click(main, tabButton);
    QQuickItem* tab = nullptr;
    WALK_CHECK(
        wait([&] { return shown(tab = item(main, "documentsTab")) && !tab->property("busy").toBool(); }),
        "the documents tab");
    WALK_CHECK(wait([&] { return textOf(findItem(tab, QStringLiteral("status"))) == "Документов пока нет"; }),
               "the empty list");
    driver.shot(main, "documents");
    if (const int failed = newDocumentEscape(main, tab, driver)) return failed;

    // Create: the enabled types, the document data in the JSON form.
    driver.click(main, findItem(tab, QStringLiteral("createButton")));
    QQuickWindow* create = nullptr;
    WALK_CHECK(
        wait([&] { return (create = windowNamed("createDialog")) != nullptr && item(create, "orderField"); }),
        "the new document's form");
    WALK_CHECK(textOf(item(create, "typeBox")) == QStringLiteral("Подписание документа") ||
                   item(create, "typeBox")->property("displayText").toString() == "Подписание документа",
               "the type \"Подписание документа\"");
    WALK_CHECK(titleByKeyboard(create), "the title typed by the keyboard");
    if (const int failed = longText(create, driver)) return failed;
    driver.type(create, item(create, "orderField"), QStringLiteral("1700000042"));
    driver.shot(create, "create-form");
    driver.click(create, item(create, "createOk"));
    WALK_CHECK(wait([&] { return windowNamed("createDialog") == nullptr; }), "the form accepted");
    QQuickItem* row = nullptr;
    WALK_CHECK(wait([&] {
                   row = listRow(tab, 0);
                   return row && row->property("workflowState").toString() == "filled" &&
                          tab->property("currentIndex").toInt() == 0 &&
                          textOf(findItem(row, QStringLiteral("title"))) == kTitle;
               }),
               "the new workflow listed with its title as \"Заполнен\"");
    driver.shot(main, "created");

    // Sign: the key's container is known once the application read the
    // person's certificate; the PIN is asked, as none is stored.
    WALK_CHECK(wait([&] {
                   return evaluate(engine, "import QtQml 2.15\nimport Tarvik.Nuvex.Orvo.Client 1.0 as C",
                                   "C.App.hasPersonLocalKey")
                       .toBool();
               }),
               "the person's key found");
    driver.click(main, findItem(tab, QStringLiteral("signButton")));
    QQuickWindow* pin = nullptr;
    WALK_CHECK(wait([&] { return (pin = windowNamed("pinDialog")) != nullptr && item(pin, "pinField"); }),
               "the PIN dialog");
    WALK_CHECK(Driver::typeFocused(pin, "pinField", kPin), "the PIN typed before any click");
    driver.shot(pin, "pin");
    driver.click(pin, item(pin, "pinOk"));
    WALK_CHECK(wait([&] { return windowNamed("pinDialog") == nullptr; }), "the key opened with the PIN");
    WALK_CHECK(wait([&] {
                   row = listRow(tab, 0);
                   return row && row->property("workflowState").toString() == "signed" &&
                          !tab->property("busy").toBool();
               }),
               "the workflow listed as \"Подписан\"");
    WALK_CHECK(wait([&] { return findItem(tab, QStringLiteral("workflowList"))->hasActiveFocus(); }),
               "the focus on the list after signing");
    driver.shot(main, "signed");

    // History.
    driver.click(main, findItem(tab, QStringLiteral("historyButton")));
    QQuickWindow* history = nullptr;
    WALK_CHECK(wait([&] {
                   history = windowTitled(QStringLiteral("История документооборота"));
                   return history && itemWithText(history->contentItem(),
                                                  QStringLiteral("Документ подписан электронной подписью"));
               }),
               "the history with the signing");
    WALK_CHECK(frameInScreen(history, "the history"), "the history inside the screen");
    driver.shot(history, "history");
    history->close();
    WALK_CHECK(wait([&] { return windowTitled(QStringLiteral("История документооборота")) == nullptr; }),
               "the history closed");

    // The signature check, with the signer's name from the certificate.
    driver.click(main, findItem(tab, QStringLiteral("checkButton")));
    QQuickWindow* check = nullptr;
    WALK_CHECK(wait([&] {
                   check = windowTitled(QStringLiteral("Проверка подписи"));
                   return check &&
                          textOf(item(check, "verdict")) == QStringLiteral("Подпись действительна") &&
                          textOf(item(check, "signature_0_0")) == kSigner;
               }),
               "\"Подпись действительна\" with the signer's name");
    driver.click(check, item(check, "signature_0_0"));
    WALK_CHECK(wait([&] {
                   return textOf(item(check, "details")).startsWith(QStringLiteral("Подпись действительна."));
               }),
               "the signature's details");
    driver.shot(check, "signature-check");
    driver.click(check, item(check, "closeButton"));
    WALK_CHECK(wait([&] { return windowTitled(QStringLiteral("Проверка подписи")) == nullptr; }),
               "the check closed");

    // The print form as PDF, through the save dialog.
    driver.click(main, findItem(tab, QStringLiteral("pdfButton")));
    QFileDialog* save = nullptr;
    WALK_CHECK(wait([&] {
                   for (QWidget* w : QApplication::topLevelWidgets())
                       if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) save = d;
                   return save != nullptr;
               }),
               "the PDF save dialog");
    auto* name = save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    WALK_CHECK(name, "the file name field");
    if (const int failed = saveDialogOffers(save, name, driver)) return failed;
    name->setFocus();
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, pdf);
    driver.shot(save, "save-pdf");
    // The dialog's own accept button ("Сохранить").
    QPushButton* accept = nullptr;
    if (auto* box = save->findChild<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) accept = qobject_cast<QPushButton*>(b);
    WALK_CHECK(accept && accept->isEnabled(), "the save button");
    // The name field's completion list may open over the dialog as the
    // folder's listing arrives; a click then only closes it, and the person
    // clicks again.
    QPointer<QFileDialog> open(save);
    for (int attempt = 0; attempt < 3 && open && open->isVisible(); ++attempt) {
        QTest::mouseClick(accept, Qt::LeftButton);
        (void)QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 5000);
    }
    WALK_CHECK(wait([&] { return QFileInfo(pdf).size() > 0 && (!open || !open->isVisible()); }),
               "the PDF written");
    WALK_CHECK(wait([&] {
                   return textOf(findItem(tab, QStringLiteral("status"))) ==
                          QStringLiteral("Печатная форма сохранена: ") + pdf;
               }),
               "where the PDF went, said in the tab");
    driver.shot(main, "pdf-saved");

    // The signer's certificate, as the platform decoded it, from the check.
    driver.click(main, findItem(tab, QStringLiteral("checkButton")));
    WALK_CHECK(wait([&] {
                   check = windowTitled(QStringLiteral("Проверка подписи"));
                   return check && textOf(item(check, "signature_0_0")) == kSigner;
               }),
               "the signature check again");
    driver.click(check, item(check, "signature_0_0"));
    WALK_CHECK(wait([&] { return item(check, "viewCertificate")->isEnabled(); }), "the certificate button");
    driver.click(check, item(check, "viewCertificate"));
    QQuickWindow* certificate = nullptr;
    WALK_CHECK(wait([&] {
                   certificate = windowTitled(QStringLiteral("Сертификат"));
                   return certificate && textOf(item(certificate, "issuedTo")) == kSigner &&
                          textOf(item(certificate, "issuedBy")) == QStringLiteral("Тестовый подчинённый УЦ");
               }),
               "the certificate: to whom and by whom");
    QStringList rows;
    for (const QVariant& row : QQmlProperty::read(certificate, QStringLiteral("model")).toList())
        rows << row.toMap().value(QStringLiteral("name")).toString();
    for (const char* name : {"Поля V1", "Серийный номер", "Алгоритм подписи сертификата", "Издатель",
                             "Действителен по", "Открытый ключ", "Параметры открытого ключа", "Расширения",
                             "Использование ключа", "Расширенное использование ключа",
                             "Идентификатор ключа субъекта", "Свойства", "Отпечаток сертификата"})
        WALK_CHECK(rows.contains(QString::fromUtf8(name)), name);
    driver.shot(certificate, "certificate");
    driver.click(certificate, item(certificate, "compositionTab"));
    driver.shot(certificate, "certificate-composition");
    driver.click(certificate, item(certificate, "closeButton"));
    WALK_CHECK(wait([&] { return windowTitled(QStringLiteral("Сертификат")) == nullptr; }),
               "the certificate closed");
    driver.click(check, item(check, "closeButton"));
    WALK_CHECK(wait([&] { return windowTitled(QStringLiteral("Проверка подписи")) == nullptr; }),
               "the check closed");
    if (const int failed = listArrowKeys(main, tab, driver)) return failed;
    return listFaults(main, tab, driver, standinPort);
}

// More notifications than the "Уведомления" tab shows: its list stays
// inside the tab, shows the newest first with the time each came, and moves
// with the keyboard.
int longNotificationsList(QQuickWindow* main, Driver& driver, std::uint16_t standinPort) {
    constexpr int kMore = 40;
    for (int i = 2; i <= kMore; ++i)
        nuvex::orvo::testing::httpRequest(
            standinPort, "POST", "/__control/push/send",
            QStringLiteral(R"({"event":"push","data":{"type":"notification","message_id":"walk-%1",)"
                           R"("category":"info","text":"Уведомление %1"}})")
                .arg(i)
                .toStdString());
    QQuickItem* tab = uiElement(main, "orvo_notifications_tab");
    WALK_CHECK(tab, "the notifications' tab");
    driver.click(main, itemWithText(item(main, "tabs"), QStringLiteral("Уведомления")));
    QQuickItem* list = findItem(tab, QStringLiteral("notificationsList"));
    WALK_CHECK(list && wait([&] { return shown(list) && list->property("count").toInt() == kMore; }),
               "every notification in the list");
    QTest::qWait(300);
    QQuickItem* first = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
    const QRegularExpression form(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"));
    WALK_CHECK(first && textOf(findItem(first, QStringLiteral("text"))) ==
                            QStringLiteral("Уведомление %1").arg(kMore),
               "the newest notification first");
    WALK_CHECK(form.match(textOf(findItem(first, QStringLiteral("time")))).hasMatch(),
               "its time as dd.MM.yyyy HH:mm");
    const QRectF inTab = list->mapRectToItem(tab, QRectF(0, 0, list->width(), list->height()));
    WALK_CHECK(list->clip() && QRectF(0, 0, tab->width(), tab->height()).contains(inTab),
               "the list drawn inside its tab");
    driver.shot(main, "notifications-long");
    driver.click(main, list);
    WALK_CHECK(wait([&] { return list->hasActiveFocus(); }), "the list takes the focus");
    for (int i = 0; i < 3; ++i) QTest::keyClick(main, Qt::Key_PageDown);
    WALK_CHECK(wait([&] { return list->property("contentY").toReal() > 0; }), "Page Down scrolls the list");
    driver.shot(main, "notifications-scrolled");
    return 0;
}

int childSignIn(nuvex::orvo::client::deskstart::Launcher& launcher, Driver& driver, std::uint16_t standinPort,
                const QString& pdf) {
    const QString serverUrl = QStringLiteral("http://127.0.0.1:%1").arg(standinPort);
    QQuickWindow* dialog = nullptr;
    WALK_CHECK(wait([&] { return (dialog = signInDialog()) != nullptr; }), "the sign-in dialog");
    driver.shot(dialog, "sign-in-dialog");

    if (const int failed = signInByKeyboard(dialog)) return failed;
    WALK_CHECK(
        wait([&] { return errorText(dialog) == QStringLiteral("Неверное имя пользователя или пароль"); }),
        "the wrong password's message");
    driver.shot(dialog, "wrong-password");
    if (const int failed = errorCardKeys(dialog, driver)) return failed;

    auto* errorScreen = QQmlProperty::read(dialog, QStringLiteral("errorScreen")).value<QQuickItem*>();
    driver.click(dialog, errorScreen);
    WALK_CHECK(wait([&] { return !errorScreen->isVisible(); }), "the message clicked away");
    if (const int failed = connectionSettings(dialog, driver, serverUrl)) return failed;
    if (const int failed = connectionSettingsByKeyboard(dialog, driver, serverUrl)) return failed;
    driver.type(dialog, item(dialog, "password"), kPassword);
    // The person has the name and password kept for the next start.
    driver.click(dialog, item(dialog, "savePassword"));
    WALK_CHECK(item(dialog, "savePassword")->property("checked").toBool(), "the save-password box ticked");
    driver.click(dialog, item(dialog, "okButton"));

    QQuickWindow* main = nullptr;
    WALK_CHECK(wait([&] {
                   return (main = findWindow(
                               [](QQuickWindow* w) { return item(w, "toolbar") != nullptr; })) != nullptr;
               }),
               "the main window");
    driver.shot(main, "main-window");
    if (const int failed = navigationFollowsTabs(main, driver)) return failed;
    if (const int failed = documents(launcher.engine(), main, driver, pdf, standinPort)) return failed;
    if (const int failed = mainWindowLayout(launcher.engine(), main, driver)) return failed;

    // The sample extension subscribes once the client has started.
    WALK_CHECK(wait([&] {
                   const auto reply =
                       nuvex::orvo::testing::httpRequest(standinPort, "GET", "/__control/push");
                   return reply.body.find("\"subscribed\": 1") != std::string::npos ||
                          reply.body.find("\"subscribed\":1") != std::string::npos;
               }),
               "the push subscription");
    const std::string frame =
        R"({"event":"push","data":{"type":"notification","message_id":"walk-1","category":"info",)"
        R"("text":"Документ подписан"}})";
    nuvex::orvo::testing::httpRequest(standinPort, "POST", "/__control/push/send", frame);
    QQuickItem* bell = item(main, "bell");
    WALK_CHECK(bell, "the bell");
    QQuickItem* count = findItem(bell, QStringLiteral("count"));
    WALK_CHECK(wait([&] { return count && count->isVisible() && count->property("text").toString() == "1"; }),
               "1 on the bell");
    driver.shot(main, "bell-rings");
    driver.click(main, bell);
    WALK_CHECK(wait([&] {
                   auto* list = findWindow([](QQuickWindow* w) { return item(w, "list") != nullptr; });
                   auto* messages = findItem(bell, QStringLiteral("messages"));
                   return list != nullptr || (messages && messages->isVisible());
               }),
               "the list of notifications");
    QQuickWindow* listWindow = findWindow([](QQuickWindow* w) { return item(w, "list") != nullptr; });
    driver.shot(listWindow ? listWindow : main, "notifications");
    if (listWindow && listWindow != main) listWindow->close();
    if (const int failed = longNotificationsList(main, driver, standinPort)) return failed;

    // The program ends from its event loop: close once that runs.
    QTimer::singleShot(0, main, [main] { main->close(); });
    return launcher.exec();
}

int childTaskhubDown(nuvex::orvo::client::deskstart::Launcher& launcher, Driver& driver) {
    QQuickWindow* dialog = nullptr;
    WALK_CHECK(wait([&] { return (dialog = signInDialog()) != nullptr; }), "the sign-in dialog");
    // What the last start kept comes back.
    WALK_CHECK(wait([&] {
                   return item(dialog, "usernameField")->property("text").toString() == kUser &&
                          item(dialog, "password")->property("text").toString() == kPassword;
               }),
               "the saved name and password");
    driver.shot(dialog, "saved-sign-in");
    driver.click(dialog, item(dialog, "okButton"));
    WALK_CHECK(
        wait([&] { return errorText(dialog).startsWith(QStringLiteral("Не запущена локальная служба")); }),
        "the message of a local service that is not running");
    WALK_CHECK(
        !findWindow([](QQuickWindow* w) { return w->title() == QStringLiteral("Ошибка локальной службы"); }),
        "no restart dialog");
    driver.shot(dialog, "taskhub-down");
    auto* errorScreen = QQmlProperty::read(dialog, QStringLiteral("errorScreen")).value<QQuickItem*>();
    driver.click(dialog, errorScreen);
    WALK_CHECK(wait([&] { return !errorScreen->isVisible(); }), "the message clicked away");
    QQuickItem* close = item(dialog, "closeButton");
    QTimer::singleShot(0, dialog, [&driver, dialog, close] { driver.click(dialog, close); });
    return launcher.exec();
}

// At scale 2 on the 1280x800 screen (640x400 for the program): the sign-in
// dialog and the main window fit inside the screen, and the layout checks
// hold from the main window's minimum size up.
int childScaled(nuvex::orvo::client::deskstart::Launcher& launcher, Driver& driver) {
    QQuickWindow* dialog = nullptr;
    WALK_CHECK(wait([&] { return (dialog = signInDialog()) != nullptr; }), "the sign-in dialog");
    WALK_CHECK(frameInScreen(dialog, "the sign-in dialog at scale 2"),
               "the sign-in dialog inside the screen");
    WALK_CHECK(wait([&] { return item(dialog, "password")->property("text").toString() == kPassword; }),
               "the saved name and password");
    driver.shot(dialog, "sign-in-dialog");
    driver.click(dialog, item(dialog, "okButton"));
    QQuickWindow* main = nullptr;
    WALK_CHECK(wait([&] {
                   return (main = findWindow(
                               [](QQuickWindow* w) { return item(w, "toolbar") != nullptr; })) != nullptr;
               }),
               "the main window");
    const QSize area = main->screen()->availableGeometry().size();
    if (main->minimumWidth() > area.width() || main->minimumHeight() > area.height()) {
        std::fprintf(stderr, "walk: the least main window %dx%d, the screen %dx%d\n", main->minimumWidth(),
                     main->minimumHeight(), area.width(), area.height());
        WALK_CHECK(false, "the least main window fits the screen");
    }
    if (const int failed = mainWindowLayout(launcher.engine(), main, driver)) return failed;
    QTimer::singleShot(0, main, [main] { main->close(); });
    return launcher.exec();
}

// A restart with a dialog open, and a session that the service no longer
// knows. These runs start taskhub themselves on the walk's local port, so
// that they can stop it and bring it back as happens on a person's machine;
// the client then starts itself again, and the new copy (this program
// without arguments, see restartedClient) reports to the run's file.

bool portAnswers(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Whether the process has ended (a zombie not yet collected counts).
bool processEnded(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    const char state = end >= 0 && end + 2 < line.size() ? line.at(end + 2) : '?';
    return state == 'Z' || state == 'X';
}

void report(const QString& file, const QString& line) {
    QFile out(file);
    if (out.open(QIODevice::Append)) out.write((line + "\n").toUtf8());
}

QString reported(const QString& file, const QString& key) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    QString value;
    for (const QString& line : QString::fromUtf8(in.readAll()).split('\n'))
        if (line.startsWith(key + ' ')) value = line.mid(key.size() + 1);
    return value;
}

int reportedCount(const QString& file, const QString& key) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return 0;
    int count = 0;
    for (const QString& line : QString::fromUtf8(in.readAll()).split('\n'))
        if (line.startsWith(key + ' ')) ++count;
    return count;
}

class OwnTaskhub {
public:
    explicit OwnTaskhub(quint16 port) : port_(port) {}
    ~OwnTaskhub() { stop(); }
    bool start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TASKHUB_PORT"), QString::number(port_));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(fromBuild("bin/taskhub"), QStringList());
        return process_.waitForStarted() && QTest::qWaitFor([this] { return portAnswers(port_); }, 20000);
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        process_.waitForFinished(20000);
    }

private:
    quint16 port_;
    QProcess process_;
};

// The person signs in with what the first run kept and opens the documents.
int signInToDocuments(Driver& driver, QQuickWindow*& main, QQuickItem*& tab) {
    QQuickWindow* dialog = nullptr;
    WALK_CHECK(wait([&] { return (dialog = signInDialog()) != nullptr; }), "the sign-in dialog");
    WALK_CHECK(wait([&] { return item(dialog, "password")->property("text").toString() == kPassword; }),
               "the saved name and password");
    driver.click(dialog, item(dialog, "okButton"));
    WALK_CHECK(wait([&] {
                   return (main = findWindow(
                               [](QQuickWindow* w) { return item(w, "toolbar") != nullptr; })) != nullptr;
               }),
               "the main window");
    QQuickItem* navigationItem = nullptr;
    WALK_CHECK(wait([&] { return (navigationItem = uiElement(main, "orvo_signing_item")) != nullptr; }),
               "the documents' navigation item");
    driver.click(main, navigationItem);
    QQuickItem* tabButton = nullptr;
    WALK_CHECK(wait([&] {
                   tabButton = itemWithText(item(main, "tabs"), QStringLiteral("Документы"));
                   return tabButton != nullptr;
               }),
               "the documents' tab button");
    driver.click(main, tabButton);
    WALK_CHECK(
        wait([&] { return shown(tab = item(main, "documentsTab")) && !tab->property("busy").toBool(); }),
        "the documents tab");
    return 0;
}

// The list and the history write dates in one form, whatever the locale
// the program runs in (this run has the C locale, as run.sh gives it).
int datesInOneForm(QQuickWindow* main, QQuickItem* tab, Driver& driver) {
    const QRegularExpression form(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"));
    // The signed one: the later document, only filled, has no history yet
    // and is listed first.
    QQuickItem* row = nullptr;
    WALK_CHECK(wait([&] {
                   row = listRowTitled(tab, kTitle);
                   return row && row->property("workflowState").toString() == "signed";
               }),
               "the signed document listed");
    QList<QQuickItem*> texts;
    collectFields(row, texts);
    const bool listed = std::any_of(texts.begin(), texts.end(),
                                    [&](QQuickItem* t) { return form.match(textOf(t)).hasMatch(); });
    WALK_CHECK(listed, "the list's dates as dd.MM.yyyy HH:mm");
    driver.click(main, row);
    QQuickItem* historyButton = findItem(tab, QStringLiteral("historyButton"));
    WALK_CHECK(wait([&] { return historyButton && historyButton->isEnabled(); }), "the document chosen");
    driver.click(main, historyButton);
    QQuickWindow* history = nullptr;
    QQuickItem* time = nullptr;
    WALK_CHECK(wait([&] {
                   history = windowTitled(QStringLiteral("История документооборота"));
                   return history && (time = item(history, "time")) != nullptr && !textOf(time).isEmpty();
               }),
               "the history's first step");
    if (!form.match(textOf(time)).hasMatch()) {
        driver.shot(history, "history-date");
        std::fprintf(stderr, "walk: the history's date reads \"%s\"\n", qPrintable(textOf(time)));
        WALK_CHECK(false, "the history's dates as the list's");
    }
    history->close();
    WALK_CHECK(wait([&] { return windowTitled(QStringLiteral("История документооборота")) == nullptr; }),
               "the history closed");
    return 0;
}

QQuickWindow* restartOffer() {
    return windowTitled(QStringLiteral("Ошибка локальной службы"));
}

// Ends the run with a failure when the program has not ended by itself.
void endUnlessEnded(const char* what) {
    QTimer::singleShot(90000, qApp, [what] {
        std::fprintf(stderr, "walk: step failed: %s\n", what);
        QCoreApplication::exit(2);
    });
}

// "Создать..." is open when taskhub stops; OK on the offer to restart ends
// this client, whatever its windows, and starts the next.
int childRestartWithDialog(nuvex::orvo::client::deskstart::Launcher& launcher, Driver& driver,
                           const QString& localUrl) {
    OwnTaskhub taskhub(static_cast<quint16>(QUrl(localUrl).port()));
    WALK_CHECK(taskhub.start(), "taskhub started");
    QQuickWindow* main = nullptr;
    QQuickItem* tab = nullptr;
    if (const int failed = signInToDocuments(driver, main, tab)) return failed;
    if (const int failed = datesInOneForm(main, tab, driver)) return failed;
    driver.click(main, findItem(tab, QStringLiteral("createButton")));
    QQuickWindow* create = nullptr;
    WALK_CHECK(
        wait([&] { return (create = windowNamed("createDialog")) != nullptr && item(create, "orderField"); }),
        "the new document's form");
    driver.shot(create, "restart-form-open");
    taskhub.stop();
    QQuickWindow* offer = nullptr;
    WALK_CHECK(wait([&] { return (offer = restartOffer()) != nullptr; }), "the offer to restart");
    WALK_CHECK(frameInScreen(offer, "the offer to restart"), "the offer inside the screen");
    driver.shot(offer, "restart-offer");
    // Over the middle of the window it speaks for.
    const QPoint off = offer->geometry().center() - main->geometry().center();
    if (std::abs(off.x()) > 8 || std::abs(off.y()) > 8) {
        std::fprintf(stderr, "walk: the offer's centre lies %d,%d from the main window's\n", off.x(),
                     off.y());
        WALK_CHECK(false, "the offer centred on the main window");
    }
    report(qEnvironmentVariable("WALK_RESTART_FILE"),
           QStringLiteral("old %1").arg(QCoreApplication::applicationPid()));
    // The service is back before the person answers, as systemd brings a
    // crashed one back: it refuses the old session, and the program starts
    // itself again on its own. Return on the offer then adds no second copy.
    WALK_CHECK(taskhub.start(), "taskhub back");
    WALK_CHECK(wait([&] { return !main->isVisible(); }), "the refused session ends the main window");
    const QPointer<QQuickWindow> answered(offer);
    QTimer::singleShot(0, qApp, [answered] {
        if (!answered) return;
        Driver::activate(answered);
        Driver::closingKey(answered, Qt::Key_Return);
    });
    endUnlessEnded("the client that offered the restart kept running");
    return launcher.exec();
}

// Escape on the offer to restart, taskhub comes back without the session:
// the next call that it refuses brings the person back to the sign-in.
int childSessionForgotten(nuvex::orvo::client::deskstart::Launcher& launcher, Driver& driver,
                          const QString& localUrl) {
    OwnTaskhub taskhub(static_cast<quint16>(QUrl(localUrl).port()));
    WALK_CHECK(taskhub.start(), "taskhub started");
    QQuickWindow* main = nullptr;
    QQuickItem* tab = nullptr;
    if (const int failed = signInToDocuments(driver, main, tab)) return failed;
    taskhub.stop();
    QQuickWindow* offer = nullptr;
    WALK_CHECK(wait([&] { return (offer = restartOffer()) != nullptr; }), "the offer to restart");
    driver.shot(offer, "session-restart-offer");
    // Each offer on screen is turned down with Escape; one that keeps
    // the keyboard from it is closed from its title bar.
    for (int pressed = 0; (offer = restartOffer()) != nullptr && pressed < 5; ++pressed) {
        // The dialog goes once it is closed, perhaps already as the key's
        // events are processed: watched from before the key.
        const QPointer<QQuickWindow> pressedOn(offer);
        Driver::activate(offer);
        Driver::closingKey(offer, Qt::Key_Escape);
        (void)QTest::qWaitFor([&pressedOn] { return !pressedOn || !pressedOn->isVisible(); }, 3000);
        if (pressedOn && pressedOn->isVisible()) {
            std::fprintf(stderr, "walk: Escape left the offer on screen; closed from its title bar\n");
            pressedOn->close();
        }
        QTest::qWait(500);
    }
    WALK_CHECK(restartOffer() == nullptr, "the offer turned down with Escape");
    WALK_CHECK(taskhub.start(), "taskhub back");
    driver.shot(main, "session-forgotten");
    report(qEnvironmentVariable("WALK_RESTART_FILE"),
           QStringLiteral("old %1").arg(QCoreApplication::applicationPid()));
    QQuickItem* create = findItem(tab, QStringLiteral("createButton"));
    QTimer::singleShot(0, main, [&driver, main, create] { driver.click(main, create); });
    endUnlessEnded("the client kept a session that taskhub no longer knows");
    return launcher.exec();
}

// The copy a client started of itself: it reports whether the one that
// started it had ended by the time its sign-in shows, and the name offered.
int restartedClient(int argc, char** argv) {
    const QString file = qEnvironmentVariable("WALK_RESTART_FILE");
    if (file.isEmpty()) {
        std::fprintf(stderr, "walk: a client started itself again where no restart was due\n");
        return 3;
    }
    // Nobody reads the standard error this copy inherited.
    if (!std::freopen(QFile::encodeName(file + QStringLiteral(".stderr")).constData(), "w", stderr)) return 3;
    report(file, QStringLiteral("new %1").arg(QCoreApplication::applicationPid()));
    nuvex::orvo::client::deskstart::Launcher launcher(argc, argv);
    if (!launcher.load()) return -1;
    Driver driver(screenShots(qEnvironmentVariable("WALK_RESTART_SHOTS")),
                  qEnvironmentVariableIntValue("WALK_RESTART_STEP"));
    QQuickWindow* dialog = nullptr;
    if (!wait([&] { return (dialog = signInDialog()) != nullptr; })) {
        report(file, QStringLiteral("failed no sign-in dialog"));
        return 2;
    }
    QQuickItem* name = item(dialog, "usernameField");
    wait([&] { return textOf(name) == kUser; });
    // The old copy ends before or as this one starts.
    const qint64 old = reported(file, QStringLiteral("old")).toLongLong();
    const bool alone = old > 0 && QTest::qWaitFor([old] { return processEnded(old); }, 3000);
    report(file, QStringLiteral("alone %1").arg(alone ? 1 : 0));
    report(file, QStringLiteral("name ") + textOf(name));
    driver.shot(dialog, "restarted-sign-in");
    QQuickItem* close = item(dialog, "closeButton");
    QTimer::singleShot(0, dialog, [&driver, dialog, close] { driver.click(dialog, close); });
    const int rc = launcher.exec();
    report(file, QStringLiteral("done %1").arg(rc));
    return rc;
}

int child(int argc, char** argv) {
    const QString phase = QString::fromLocal8Bit(argv[2]);
    const QString localUrl = QString::fromLocal8Bit(argv[3]);
    const auto standinPort = static_cast<std::uint16_t>(QString::fromLocal8Bit(argv[5]).toUInt());
    const QString pdf = QString::fromLocal8Bit(argv[6]);
    nuvex::orvo::client::deskstart::Launcher launcher(argc, argv);
    if (!launcher.load()) return -1;
    // The pictures of each screen size apart.
    const QString shots = screenShots(QString::fromLocal8Bit(argv[4]));
    launcher.engine().addImportPath(fromSource("testing/qt/qml"));
    pointAtLocalService(launcher.engine(), localUrl);
    if (phase == QLatin1String("sign-in")) {
        // The walk's first run: the pictures of an earlier walk go, so
        // that none is taken for one of this walk.
        QDir(shots).removeRecursively();
        QDir().mkpath(shots);
        Driver driver(shots, 1);
        return childSignIn(launcher, driver, standinPort, pdf);
    }
    if (phase == QLatin1String("restart-with-dialog")) {
        Driver driver(shots, 60);
        return childRestartWithDialog(launcher, driver, localUrl);
    }
    if (phase == QLatin1String("session-forgotten")) {
        Driver driver(shots, 70);
        return childSessionForgotten(launcher, driver, localUrl);
    }
    if (phase == QLatin1String("scaled")) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (qRound(screen->size().width() * screen->devicePixelRatio()) != 1280) return 0;
        const QString scaled = QString::fromLocal8Bit(argv[4]) + QStringLiteral("/1280x800-scale2");
        QDir(scaled).removeRecursively();
        QDir().mkpath(scaled);
        Driver driver(scaled, 1);
        return childScaled(launcher, driver);
    }
    Driver driver(shots, 40);
    return childTaskhubDown(launcher, driver);
}

// The parent: the services, two runs of the client, the checks.

QByteArray readAll(const QString& folder) {
    QByteArray all;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) all += file.readAll();
    }
    return all;
}

bool copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(file, target)) return false;
    }
    return true;
}

class DesktopWalk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void walk();
    void cleanupTestCase();

private:
    QProcessEnvironment environment() const;
    QByteArray runClient(const QString& phase, const QString& localUrl,
                         const QList<QPair<QString, QString>>& extraEnv = {});
    QString pdfPath() const { return root_.filePath(QStringLiteral("print-form.pdf")); }
    void checkSignature();
    void checkPrintedLines(const QString& printed);
    void checkPrintedBlanks();
    QByteArray runRestartingClient(const QString& phase, int restartedStep);

    QTemporaryDir root_;
    std::unique_ptr<PlatformStandin> standin_;
    QProcess taskhub_;
    QString localUrl_;
};

QProcessEnvironment DesktopWalk::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "APPDATA", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "PROGRAMDATA", "SOFTCSP_ROOT"}) {
        const QString folder = root_.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        env.insert(QString::fromLatin1(name), folder);
    }
    // As run.sh starts the client: the person's folder is APPDATA alone.
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("QML2_IMPORT_PATH"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
    // The person's documents folder, where the save dialogs open.
    QDir().mkpath(root_.filePath(QStringLiteral("HOME/Documents")));
    // A client this walk started, also when it starts itself again.
    env.insert(QStringLiteral("WALK_CLIENT"), QStringLiteral("1"));
    return env;
}

void DesktopWalk::initTestCase() {
    QVERIFY(root_.isValid());
    QDir().mkpath(fromBuild("desktop-walk"));
    standin_ = std::make_unique<PlatformStandin>();
    StandinUser user;
    user.name = kUser.toStdString();
    user.password = kPassword.toStdString();
    user.personId = kPersonId.toStdString();
    standin_->addUser(user);
    // The person's certificate at the platform, its key in the provider
    // (the test PKI's "user256", with a PIN), the test PKI's root and
    // intermediate trusted there; the sample types enabled.
    standin_->setPerson({kPersonId.toStdString(), nuvex::orvo::softcsp::testing::pkiFile("user256.cer"),
                         std::nullopt, std::nullopt, std::nullopt});
    standin_->setReply(nuvex::orvo::testing::kWorkflowServicePath, "getEnabledWorkflowTypes",
                       nuvex::orvo::testing::StandinReply::message(
                           R"({"workflow_types": ["signing", "approval", "service_check"]})"));

    const QProcessEnvironment env = environment();
    const auto softcsp = [&env](const QStringList& arguments, const QByteArray& input = {}) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(
            fromBuild("bin/softcsp"),
            QStringList{QStringLiteral("--root"), env.value(QStringLiteral("SOFTCSP_ROOT"))} + arguments);
        tool.write(input);
        tool.closeWriteChannel();
        if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
            std::fprintf(stderr, "walk: softcsp %s: %s\n", qPrintable(arguments.join(' ')),
                         tool.readAll().constData());
        return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    };
    const auto pki = [](const char* file) {
        return QString::fromStdString(nuvex::orvo::softcsp::testing::pkiPath(file));
    };
    QVERIFY(softcsp(
        {"import", kContainer, "--cert", pki("user256.pem"), "--key", pki("user256.key"), "--pin-file", "-"},
        kPin.toUtf8() + "\n"));
    QVERIFY(softcsp({"store", "add", "ROOT", pki("root.cer"), pki("root.crl")}));
    QVERIFY(softcsp({"store", "add", "CA", pki("ca.cer"), pki("ca.crl")}));
    // The person's own certificate store, where the client finds the key's container.
    QVERIFY(softcsp({"store", "add", "MY", pki("user256.cer")}));
    const QString data = env.value(QStringLiteral("PROGRAMDATA")) + "/Tarvik/orvo_client_2";
    const QString work = data + "/server";
    QDir().mkpath(work);
    QFile settings(work + "/global_settings.json");
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("{\"server_url\":\"%1\"}\n")
                       .arg(QString::fromStdString(standin_->baseUrl()))
                       .toUtf8());
    settings.close();
    QVERIFY(copyFolder(fromSource("examples/extensions"), data + "/extensions"));
    QVERIFY(
        copyFolder(fromSource("examples/workflows_config/workflows"), data + "/workflows_config/workflows"));

    QProcessEnvironment serviceEnv = env;
    serviceEnv.insert(QStringLiteral("TASKHUB_PORT"), QStringLiteral("0"));
    taskhub_.setProcessEnvironment(serviceEnv);
    taskhub_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    taskhub_.start(fromBuild("bin/taskhub"), QStringList());
    QVERIFY(taskhub_.waitForStarted());
    const QRegularExpression listening(QStringLiteral("listening on (127\\.0\\.0\\.1:[0-9]+)"));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const auto match = listening.match(QString::fromUtf8(readAll(work)));
            if (match.hasMatch()) localUrl_ = QStringLiteral("http://") + match.captured(1);
            return match.hasMatch();
        }(),
        20000);
}

QByteArray DesktopWalk::runClient(const QString& phase, const QString& localUrl,
                                  const QList<QPair<QString, QString>>& extraEnv) {
    QProcess client;
    QProcessEnvironment env = environment();
    for (const auto& [name, value] : extraEnv) env.insert(name, value);
    client.setProcessEnvironment(env);
    client.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--child"), phase, localUrl, fromBuild("desktop-walk"),
                  QString::number(standin_->port()), pdfPath()});
    if (!client.waitForFinished(400000)) {
        client.kill();
        client.waitForFinished();
        QTest::qFail("the client did not end", __FILE__, __LINE__);
    }
    const QByteArray err = client.readAllStandardError();
    std::fwrite(err.constData(), 1, err.size(), stderr);
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        QTest::qFail(qPrintable(QStringLiteral("the %1 run ended with %2%3")
                                    .arg(phase)
                                    .arg(client.exitCode())
                                    .arg(client.exitStatus() == QProcess::CrashExit ? " (a crash)" : "")),
                     __FILE__, __LINE__);
    return err;
}

void DesktopWalk::walk() {
    QByteArray err = runClient(QStringLiteral("sign-in"), localUrl_);
    QVERIFY(!QTest::currentTestFailed());
    // The print form holds the document and the signer's stamp.
    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdfPath(), QStringLiteral("-")});
    QVERIFY(text.waitForFinished(60000));
    const QString raw = QString::fromUtf8(text.readAllStandardOutput());
    const QString printed = raw.simplified();
    for (const QString& part :
         {kTitle, QStringLiteral("1700000042"), QStringLiteral("ДОКУМЕНТ ПОДПИСАН ЭЛЕКТРОННОЙ ПОДПИСЬЮ"),
          QStringLiteral("A1B2C3D4E5")})
        QVERIFY2(printed.contains(part), qPrintable(part + " not in: " + printed));
    checkPrintedLines(raw);
    checkPrintedBlanks();
    checkSignature();
    QVERIFY(!QTest::currentTestFailed());
    // Closing the window logged out at taskhub, which gave the server
    // token back as the person's last session ended.
    QTRY_VERIFY_WITH_TIMEOUT(!standin_->tokens().revoked.empty(), 10000);
    // The laptop's screen scaled by two (a run of its own only there).
    err += runClient(QStringLiteral("scaled"), localUrl_, {{"QT_SCALE_FACTOR", "2"}});
    QVERIFY(!QTest::currentTestFailed());

    taskhub_.terminate();
    QVERIFY(taskhub_.waitForFinished(20000));
    err += runRestartingClient(QStringLiteral("restart-with-dialog"), 65);
    QVERIFY(!QTest::currentTestFailed());
    err += runRestartingClient(QStringLiteral("session-forgotten"), 75);
    QVERIFY(!QTest::currentTestFailed());
    err += runClient(QStringLiteral("taskhub-down"), localUrl_);
    QVERIFY(!QTest::currentTestFailed());

    // The QML of the client and its extension loads and runs without a
    // warning of its own.
    QVERIFY2(!err.contains("Warning: qrc:/") && !err.contains("Warning: file:/"), "a QML warning");
    // console.warn of QML: the launcher puts the text first and the place
    // in QML on the next line.
    const QRegularExpression qmlWarning(QStringLiteral("Warning: [^\\n]*\\n\\((qrc|file):/"));
    const auto warned = qmlWarning.match(QString::fromUtf8(err));
    QVERIFY2(!warned.hasMatch(), qPrintable(QStringLiteral("a QML warning: ") + warned.captured(0)));
    QVERIFY2(!err.contains("Cyclic dependency"), "a cycle among the QML types");

    const QByteArray log =
        readAll(environment().value(QStringLiteral("PROGRAMDATA")) + "/Tarvik/orvo_client_2/client");
    QVERIFY2(!log.isEmpty(), "the client wrote no log");
    // The remembered names hold the password sealed, never in the clear.
    QByteArray names;
    QDirIterator files(root_.path(), {QStringLiteral("usernames.json")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) names += file.readAll();
    }
    QVERIFY2(names.contains(kUser.toUtf8()), "no remembered name");
    // Nothing of the person's lies outside APPDATA.
    QDirIterator config(root_.filePath(QStringLiteral("HOME/.config")), QDir::Files,
                        QDirIterator::Subdirectories);
    QVERIFY2(!config.hasNext(), qPrintable(QStringLiteral("written outside APPDATA: ") +
                                           (config.hasNext() ? config.next() : QString())));
    for (const QByteArray& text : {err, log, names}) {
        QVERIFY(!text.contains(kPassword.toUtf8()));
        QVERIFY(!text.contains(kPin.toUtf8()));
        QVERIFY(!text.contains("not-the-password"));
        QVERIFY2(!text.contains("eyJ"), "a token in the output");
        for (const std::string& token : standin_->tokens().issued) QVERIFY(!text.contains(token.c_str()));
    }
}

// Each line of the document's text comes back whole, as a line of the
// printed text of its own, in order.
void DesktopWalk::checkPrintedLines(const QString& printed) {
    QStringList lines;
    // pdftotext writes one blank for any gap (checkPrintedBlanks sees them).
    for (const QString& line : printed.split('\n')) lines << line.simplified();
    int at = -1;
    for (const QString& line : kText.split('\n', Qt::SkipEmptyParts)) {
        const int found = lines.indexOf(line.simplified(), at + 1);
        QVERIFY2(found > at,
                 qPrintable(QStringLiteral("the line \"%1\" not whole in: %2").arg(line, printed)));
        at = found;
    }
}

// The indented line's blanks are printed as typed. pdftotext writes one
// blank for any gap, so the words' places tell: the line starts further in
// than one with no blanks before it, and its gap of three blanks is wider
// than one blank of "Срок поставки".
void DesktopWalk::checkPrintedBlanks() {
    QProcess boxes;
    boxes.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"),
                                              QStringLiteral("UTF-8"), pdfPath(), QStringLiteral("-")});
    QVERIFY(boxes.waitForFinished(60000));
    struct Word {
        double left, right;
        QString text;
    };
    QList<Word> words;
    const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    for (auto it = word.globalMatch(QString::fromUtf8(boxes.readAllStandardOutput())); it.hasNext();) {
        const auto match = it.next();
        words.append({match.captured(1).toDouble(), match.captured(2).toDouble(), match.captured(3)});
    }
    const auto after = [&](const QString& text) {
        for (int i = 0; i + 1 < words.size(); ++i)
            if (words[i].text == text) return i;
        return -1;
    };
    const int plain = after(QStringLiteral("Срок"));
    const int indented = after(QStringLiteral("Отступ,"));
    QVERIFY2(plain >= 0 && indented >= 0, "the lines \"Срок поставки\" and \"Отступ, три\" printed");
    const double blank = words[plain + 1].left - words[plain].right;
    const double gap = words[indented + 1].left - words[indented].right;
    const double indent = words[indented].left - words[plain].left;
    QVERIFY2(gap > 2 * blank && indent > blank,
             qPrintable(QStringLiteral("one blank %1 wide, the gap of three %2, the indent of two %3")
                            .arg(blank)
                            .arg(gap)
                            .arg(indent)));
}

// A client run that ends by starting itself again: the run must end by
// itself, and the copy it started must find it ended, offer the name last
// used and end when its sign-in is closed.
QByteArray DesktopWalk::runRestartingClient(const QString& phase, int restartedStep) {
    const QString file = root_.filePath(QStringLiteral("restart-%1.txt").arg(phase));
    QFile::remove(file);
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("WALK_RESTART_FILE"), file);
    env.insert(QStringLiteral("WALK_RESTART_SHOTS"), fromBuild("desktop-walk"));
    env.insert(QStringLiteral("WALK_RESTART_STEP"), QString::number(restartedStep));
    // As run.sh starts the client.
    if (phase == QLatin1String("restart-with-dialog"))
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    QProcess client;
    client.setProcessEnvironment(env);
    client.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--child"), phase, localUrl_, fromBuild("desktop-walk"),
                  QString::number(standin_->port()), pdfPath()});
    if (!client.waitForFinished(300000)) {
        client.kill();
        client.waitForFinished();
    }
    QByteArray err = client.readAllStandardError();
    std::fwrite(err.constData(), 1, err.size(), stderr);
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        QTest::qFail(qPrintable(QStringLiteral("the %1 run ended with %2").arg(phase).arg(client.exitCode())),
                     __FILE__, __LINE__);
        return err;
    }
    // The copy it started.
    const bool done = QTest::qWaitFor(
        [&] {
            return !reported(file, QStringLiteral("done")).isEmpty() ||
                   !reported(file, QStringLiteral("failed")).isEmpty();
        },
        kStepTimeoutMs);
    const qint64 copy = reported(file, QStringLiteral("new")).toLongLong();
    // A second copy would have reported by now as well.
    QTest::qWait(2000);
    const int copies = reportedCount(file, QStringLiteral("new"));
    if (copy > 0) (void)QTest::qWaitFor([copy] { return processEnded(copy); }, 20000);
    // The client's logout fails with its service gone or its session
    // forgotten, and says so as the warning it is meant to be: not a fault
    // of the QML.
    err = QString::fromUtf8(err)
              .remove(QRegularExpression(
                  QStringLiteral("Warning: (Couldn't connect to server|unauthorized: [^\\n]*)\\n"
                                 "\\(qrc:/tarvik\\.nuvex\\.orvo\\.client/qml/App\\.qml:[0-9]+, \\)\\n")))
              .toUtf8();
    QFile copyErr(file + QStringLiteral(".stderr"));
    if (copyErr.open(QIODevice::ReadOnly)) err += copyErr.readAll();
    QFile all(file);
    const QString said = all.open(QIODevice::ReadOnly) ? QString::fromUtf8(all.readAll()) : QString();
    const auto check = [&](bool ok, const char* what) {
        if (!ok) QTest::qFail(qPrintable(phase + ": " + what + "\n" + said), __FILE__, __LINE__);
        return ok;
    };
    if (check(copy > 0, "no new client started") && check(copies == 1, "more than one new client") &&
        check(done, "the new client did not end") &&
        check(reported(file, QStringLiteral("done")) == QLatin1String("0"), "the new client failed") &&
        check(reported(file, QStringLiteral("alone")) == QLatin1String("1"), "two clients at once") &&
        check(reported(file, QStringLiteral("name")) == kUser, "the name not kept"))
        check(processEnded(copy), "the new client still runs");
    return err;
}

// The signature the walk made, as the platform stored it, verifies with
// openssl against the document's text and the test PKI's chain.
void DesktopWalk::checkSignature() {
    const QJsonObject store =
        QJsonDocument::fromJson(QByteArray::fromStdString(standin_->workflowStore())).object();
    const QJsonObject views = store.value(QStringLiteral("views")).toObject();
    QJsonObject data;
    for (auto it = views.begin(); it != views.end(); ++it) {
        const QJsonObject view = it.value().toObject();
        if (view.value("workflow").toObject().value("state").toString() == QLatin1String("signed"))
            data = view.value("document").toObject().value("data").toObject();
    }
    QVERIFY2(!data.isEmpty(), "no signed workflow at the platform");
    QCOMPARE(data.value("text").toString(), kText);
    const auto write = [this](const char* name, const QByteArray& bytes) {
        QFile file(root_.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
        return file.fileName();
    };
    const QString document = write("document.txt", kText.toUtf8());
    const QString signature =
        write("signature.p7s", QByteArray::fromBase64(data.value("signature").toString().toLatin1()));
    QByteArray chain;
    for (const char* file : {"root.pem", "ca.pem"}) {
        const auto bytes = nuvex::orvo::softcsp::testing::pkiFile(file);
        chain.append(bytes.data(), static_cast<int>(bytes.size()));
    }
    const QString trusted = write("trusted.pem", chain);
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"cms", "-verify", "-engine", "gost", "-binary", "-inform", "DER", "-in", signature,
                   "-content", document, "-CAfile", trusted, "-purpose", "any", "-out", "/dev/null"});
    QVERIFY(openssl.waitForFinished(60000));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAll().constData());
}

void DesktopWalk::cleanupTestCase() {
    if (taskhub_.state() != QProcess::NotRunning) {
        taskhub_.terminate();
        taskhub_.waitForFinished(20000);
    }
    standin_.reset();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 7 && QByteArray(argv[1]) == "--child") return child(argc, argv);
    if (argc == 1 && qEnvironmentVariableIsSet("WALK_CLIENT")) return restartedClient(argc, argv);
    QCoreApplication app(argc, argv);
    DesktopWalk walk;
    return QTest::qExec(&walk, argc, argv);
}

#include "desktop_walk.moc"
