// The preview window of a report: a dark tool bar (print, save to PDF, zoom
// in, zoom out) over all pages one below the other. While it writes a PDF a
// busy overlay covers it and closing is refused.
#pragma once

#include "report/kit_report.h"

#include <QColor>
#include <QIcon>
#include <QMainWindow>
#include <QStringList>
#include <memory>

class QTimer;
class QToolButton;

namespace nuvex::orvo::reportkit {
class PreviewPageContainer;
}

namespace nuvex::orvo::client {

namespace aux {

// Swaps a tool button's "normalIcon" and "hoverIcon" as the mouse enters
// and leaves it, while the button is enabled.
class ButtonIconSetter : public QObject {
    Q_OBJECT
public:
    explicit ButtonIconSetter(QToolButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* button_;
    QIcon normal_;
    QIcon hover_;
};

// Keeps a window's geometry in the user's settings under
// "//Geometry save//Window/" + its object name.
class WindowGeometryStore : public QObject {
    Q_OBJECT
public:
    explicit WindowGeometryStore(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool restored_ = false;
};

}  // namespace aux

// A busy veil with a turning ring over its parent widget.
class ProgressWrapper : public QWidget {
    Q_OBJECT
public:
    ProgressWrapper(QWidget* parent, QString text, QStringList phrases, bool start);
    ~ProgressWrapper() override;

    bool isAnimating() const { return animating_; }

public Q_SLOTS:
    void startAnimation();
    void endAnimation(bool doSelfDelete = false);
    void timerTimeout();
    void prepareAndShow();

Q_SIGNALS:
    void userCancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString text_;
    QStringList phrases_;
    int phrasePeriod_ = 4;
    int step_ = 40;
    int radius_ = 20;
    int penWidth_ = 8;
    QColor ringColor_{156, 157, 159, 255};
    QColor headColor_{253, 253, 253, 255};
    QColor glowEdge_{1, 1, 1, 0};
    QColor glowColor_{200, 200, 200, 200};
    QColor backdrop_{0, 0, 0, 158};
    QTimer* timer_ = nullptr;
    bool animating_ = false;
};

class PrintPreviewWnd : public QMainWindow {
    Q_OBJECT
public:
    explicit PrintPreviewWnd(QWidget* parent = nullptr);
    ~PrintPreviewWnd() override;

    void setSavePdfVisible(bool visible);
    // Runs the report to preview and shows the window, or shows the kit's
    // error in a warning box and releases the window.
    void setReport(KitReportPtr report);

    bool isBusy() const { return busy_; }
    reportkit::PreviewPageContainer* pageContainer() const { return container_; }

    // Writes the report as PDF to `path` on a pool thread while the window
    // stays responsive under its busy overlay. False when it failed; the
    // error is shown in a warning box.
    bool writePdf(const QString& path);

private Q_SLOTS:
    void on_printTbBtn_clicked();
    void on_savePdfTbBtn_clicked();
    void on_zoomInTbBtn_clicked();
    void on_zoomOutTbBtn_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm();
    void zoomBy(double delta);

    QToolButton* printButton_ = nullptr;
    QToolButton* saveButton_ = nullptr;
    QToolButton* zoomInButton_ = nullptr;
    QToolButton* zoomOutButton_ = nullptr;
    reportkit::PreviewPageContainer* container_ = nullptr;
    KitReportPtr report_;
    bool busy_ = false;
};

}  // namespace nuvex::orvo::client
