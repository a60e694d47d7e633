#include "qml_window_geometry_store.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>

namespace nuvex::orvo::client {

QmlWindowGeometryStore::QmlWindowGeometryStore(QObject* parent) : QObject(parent) {}

QmlWindowGeometryStore::~QmlWindowGeometryStore() {
    if (window_) window_->removeEventFilter(this);
}

void QmlWindowGeometryStore::setWindow(QWindow* window) {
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

bool QmlWindowGeometryStore::eventFilter(QObject* watched, QEvent* event) {
    auto* window = qobject_cast<QWindow*>(watched);
    const bool show = event->type() == QEvent::Show;
    if (window && (show || event->type() == QEvent::Close)) {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                           QCoreApplication::applicationName());
        const QString group = QStringLiteral("/window_geometry/") + key_;
        if (show && !restored_) {
            if (settings.contains(group + QStringLiteral("/x"))) {
                window->setPosition(settings.value(group + QStringLiteral("/x"), 0).toInt(),
                                    settings.value(group + QStringLiteral("/y"), 0).toInt());
                window->resize(settings.value(group + QStringLiteral("/width"), 0).toInt(),
                               settings.value(group + QStringLiteral("/height"), 0).toInt());
                restored_ = true;
            }
            if (settings.contains(group + QStringLiteral("/maximized"))) {
                if (settings.value(group + QStringLiteral("/maximized"), false).toBool()) {
                    window->setWindowState(Qt::WindowMaximized);
                }
                restored_ = true;
            }
        } else if (window->windowState() == Qt::WindowMaximized) {
            settings.setValue(group + QStringLiteral("/maximized"), 1u);
        } else {
            settings.setValue(group + QStringLiteral("/maximized"), 0u);
            settings.setValue(group + QStringLiteral("/x"), window->x());
            settings.setValue(group + QStringLiteral("/y"), window->y());
            settings.setValue(group + QStringLiteral("/width"), window->width());
            settings.setValue(group + QStringLiteral("/height"), window->height());
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace nuvex::orvo::client
