/*
 * Sits as an event filter on the window and reacts to Show and Close without swallowing them.
 * restored_ decides what a Show does: while it is false the settings are read, afterwards they are
 * written. It turns true only when a Show finds something saved, and setWindow clears it. The key
 * names the settings group, so it has to be set before the window shows.
 */
#include "qml_window_geometry_store.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

namespace nuvex::orvo::client {

QmlWindowGeometryStore::QmlWindowGeometryStore(QObject* parent) : QObject(parent) {}

QmlWindowGeometryStore::~QmlWindowGeometryStore() {
    // window_ is a QPointer and turns null by itself if the window is destroyed first.
    if (window_) window_->removeEventFilter(this);
}

void QmlWindowGeometryStore::setWindow(QWindow* window) {
    // The old filter goes even when the same window is set again; the cleared flag then makes the
    // next Show restore once more.
    if (window_) window_->removeEventFilter(this);
    restored_ = false;
    window_ = window;
    if (window_) window_->installEventFilter(this);
    Q_EMIT windowChanged();
}

void QmlWindowGeometryStore::setKey(const QString& key) {
    key_ = key;
    Q_EMIT keyChanged();
}

// Room kept for the window manager's frame, as the windows opened from QML
// keep it (the frame is not known before the window shows).
constexpr int kGeometryStoreFrameSide = 8;
// With a free area of 1920x1040 at (0,0), the margins leave 1904x1000 starting at (8,32).
constexpr int kGeometryStoreFrameTop = 32;

// A geometry saved on a larger screen, or on a screen that is gone, is
// brought inside the free area of the screen the window is on.
QRect QmlWindowGeometryStore::insideScreen(const QWindow& window, const QRect& saved) {
    // The screen is chosen by the centre of the saved rectangle. If no screen holds that point,
    // the window's present screen is used.
    const QScreen* screen = QGuiApplication::screenAt(saved.center());
    if (!screen) screen = window.screen();
    if (!screen) return saved;
    const QRect area = screen->availableGeometry().adjusted(
        kGeometryStoreFrameSide, kGeometryStoreFrameTop, -kGeometryStoreFrameSide, -kGeometryStoreFrameSide);
    // The minimum size is applied last and so wins over the area. A size that is still empty, such
    // as a saved width of 0 with no minimum set, gives way to the window's current size.
    QSize size = saved.size().boundedTo(area.size()).expandedTo(window.minimumSize());
    if (size.isEmpty()) size = window.size();
    QRect placed(saved.topLeft(), size);
    // Right and bottom come first, left and top last, so a window too large for the area keeps its
    // top left corner visible. Example: the area spans x 8 to 1911 and the saved window has x 1800
    // and width 800. Its right edge, 2599, moves to 1911, which puts x at 1112.
    if (placed.right() > area.right()) placed.moveRight(area.right());
    if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
    if (placed.left() < area.left()) placed.moveLeft(area.left());
    if (placed.top() < area.top()) placed.moveTop(area.top());
    return placed;
}

bool QmlWindowGeometryStore::eventFilter(QObject* watched, QEvent* event) {
    auto* window = qobject_cast<QWindow*>(watched);
    const bool show = event->type() == QEvent::Show;
    if (window && (show || event->type() == QEvent::Close)) {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                           QCoreApplication::applicationName());
        const QString group = QStringLiteral("/window_geometry/") + key_;
        if (show && !restored_) {
            if (settings.contains(group + QStringLiteral("/x"))) {
                const QRect saved(settings.value(group + QStringLiteral("/x"), 0).toInt(),
                                  settings.value(group + QStringLiteral("/y"), 0).toInt(),
                                  settings.value(group + QStringLiteral("/width"), 0).toInt(),
                                  settings.value(group + QStringLiteral("/height"), 0).toInt());
                const QRect placed = insideScreen(*window, saved);
                window->setPosition(placed.topLeft());
                window->resize(placed.size());
                restored_ = true;
            }
            // Checked apart from the position, because a window that was only ever closed
            // maximised has this entry and no geometry.
            if (settings.contains(group + QStringLiteral("/maximized"))) {
                if (settings.value(group + QStringLiteral("/maximized"), false).toBool()) {
                    window->setWindowState(Qt::WindowMaximized);
                }
                restored_ = true;
            }
        } else if (window->windowState() == Qt::WindowMaximized) {
            // Only the flag is written: the full-screen size must not replace the last normal
            // geometry, which stays for the next restore.
            settings.setValue(group + QStringLiteral("/maximized"), 1u);
        } else {
            settings.setValue(group + QStringLiteral("/maximized"), 0u);
            settings.setValue(group + QStringLiteral("/x"), window->x());
            settings.setValue(group + QStringLiteral("/y"), window->y());
            settings.setValue(group + QStringLiteral("/width"), window->width());
            settings.setValue(group + QStringLiteral("/height"), window->height());
        }
    }
    // The base class returns false, so the window still gets the event.
    return QObject::eventFilter(watched, event);
}

}  // namespace nuvex::orvo::client
