// QmlWindowGeometryStore (QML type WindowGeometryStore): reopens a window
// where the user left it. On the window's first Show it restores the saved
// position, size and maximised state; on Close (and on any later Show) it
// saves them under "/window_geometry/" + key of the application's settings
// (QSettings' INI file of the organisation and application names). A saved
// geometry is brought inside the free area of today's screen.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWindow>

namespace nuvex::orvo::client {

class QmlWindowGeometryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)

public:
    explicit QmlWindowGeometryStore(QObject* parent = nullptr);
    ~QmlWindowGeometryStore() override;

    QWindow* window() const { return window_; }
    // Also the same window again: that re-arms the restore.
    void setWindow(QWindow* window);
    QString key() const { return key_; }
    void setKey(const QString& key);

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void windowChanged();
    void keyChanged();

private:
    static QRect insideScreen(const QWindow& window, const QRect& saved);

    QPointer<QWindow> window_;
    QString key_;
    bool restored_ = false;
};

}  // namespace nuvex::orvo::client
