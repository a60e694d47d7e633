/*
 * Covers a parent widget with a backdrop, a turning ring and an optional caption while work goes
 * on. A timer advances step_, and paintEvent derives both the ring's angle and the current phrase
 * from it. An event filter on the parent keeps the overlay at the parent's size and takes over its
 * key presses while animating_ is set. endAnimation stops all this and can also schedule the
 * overlay's deletion.
 */
#include "report/print_preview_wnd.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>

namespace nuvex::orvo::client {

ProgressWrapper::ProgressWrapper(QWidget* parent, QString text, QStringList phrases, bool start)
    : QWidget(parent), text_(std::move(text)), phrases_(std::move(phrases)) {
    setFocusPolicy(Qt::StrongFocus);
    if (parent) {
        parent->installEventFilter(this);
        // Focus given to the parent now lands on the overlay. The destructor undoes this, but only
        // if the proxy is still this object.
        parent->setFocusProxy(this);
    }
    QPalette p = palette();
    p.setColor(QPalette::All, QPalette::Text, Qt::white);
    setPalette(p);
    setAutoFillBackground(false);
    if (start && parent) {
        startAnimation();
    } else {
        hide();
    }
}

ProgressWrapper::~ProgressWrapper() {
    animating_ = false;
    if (parentWidget() && parentWidget()->focusProxy() == this) parentWidget()->setFocusProxy(nullptr);
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
    }
}

void ProgressWrapper::startAnimation() {
    if (animating_) return;
    if (timer_) timer_->deleteLater();
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &ProgressWrapper::timerTimeout);
    prepareAndShow();
    timer_->start(step_);
    update();
    animating_ = true;
}

void ProgressWrapper::prepareAndShow() {
    show();
    setFocus(Qt::OtherFocusReason);
    if (parentWidget()) resize(parentWidget()->size());
}

void ProgressWrapper::timerTimeout() {
    ++step_;
    update();
}

void ProgressWrapper::endAnimation(bool doSelfDelete) {
    // Cleared first, so the event filter stops resizing the overlay and taking the parent's keys.
    animating_ = false;
    hide();
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
    if (doSelfDelete) deleteLater();
}

bool ProgressWrapper::eventFilter(QObject* watched, QEvent* event) {
    if (animating_ && watched == parent()) {
        if (event->type() == QEvent::Resize) {
            // No layout manages the overlay, so it has to follow the parent's size by hand.
            resize(static_cast<QResizeEvent*>(event)->size());
            setFocus(Qt::OtherFocusReason);
        } else if (event->type() == QEvent::KeyPress) {
            keyPressEvent(static_cast<QKeyEvent*>(event));
            setFocus(Qt::OtherFocusReason);
            // The parent does not see the key itself while the ring is turning.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProgressWrapper::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT userCancelled();
        // Returning without the base call leaves the event accepted. Otherwise Escape would move
        // on to the parent, whose filter would call this method again. The signal is all that
        // happens here; the ring turns until endAnimation.
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProgressWrapper::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), backdrop_);
    // Each step turns the ring by 15 degrees, so 24 steps make a full turn; step 6 gives 90
    // degrees.
    const double a = ((step_ * 15) % 360) * M_PI / 180.0;
    if (radius_ != 0 || penWidth_ != 0) {
        // Keeps the pen from reaching past the centre: a radius of 0 with a pen of 10 becomes 5.
        if (radius_ < penWidth_ / 2) radius_ = penWidth_ / 2;
        painter.save();
        painter.translate(width() * 0.5, height() * 0.5);
        QLinearGradient ring(std::cos(a) * radius_, std::sin(a) * radius_, std::cos(a + M_PI) * radius_,
                             std::sin(a + M_PI) * radius_);
        ring.setColorAt(0, ringColor_);
        ring.setColorAt(0.9, ringColor_);
        ring.setColorAt(1, headColor_);
        painter.setPen(QPen(QBrush(ring), penWidth_, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawEllipse(QPointF(0, 0), radius_, radius_);

        const int w = penWidth_;
        const double outer = w / 2 + radius_;
        QRadialGradient glow(QPointF(0, 0), radius_ + w, QPointF(0, 0));
        // Gradient stops must lie between 0 and 1. With radius 5 and pen 10 this one is (5 - 10) /
        // 10 = -0.5, which the clamp turns into 0.
        glow.setColorAt(std::clamp((radius_ - w) / outer, 0.0, 1.0), glowEdge_);
        glow.setColorAt(std::clamp((radius_ - w / 4) / outer, 0.0, 1.0), glowColor_);
        glow.setColorAt(std::clamp((w / 4 + radius_) / outer, 0.0, 1.0), glowEdge_);
        glow.setColorAt(1, QColor(1, 1, 1, 0));
        painter.setPen(Qt::transparent);
        painter.setBrush(glow);
        painter.setCompositionMode(QPainter::CompositionMode_Lighten);
        painter.drawRect(QRectF(-(radius_ + w), -(radius_ + w), 2 * (radius_ + w), 2 * (radius_ + w)));
        painter.restore();
    }
    // Each phrase lasts phrasePeriod_ steps and the list wraps round. With a period of 10 and
    // three phrases, step 25 shows the third and step 35 the first again.
    const QString phrase =
        phrases_.isEmpty() ? QString() : phrases_.at((step_ / phrasePeriod_) % phrases_.size());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    const QFontMetrics metrics(font());
    // Only text_ is measured, so the caption's start stays put while phrases of different lengths
    // follow it.
    painter.drawText(QPoint((width() - metrics.horizontalAdvance(text_)) / 2,
                            height() / 2 + metrics.height() + 10 + radius_),
                     text_ + phrase);
}

}  // namespace nuvex::orvo::client
