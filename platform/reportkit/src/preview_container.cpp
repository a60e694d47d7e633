/*
 * Shows recorded report pages on a grey ground, either all below one another or just the first. A
 * change of output, mode or scale goes through relayout, which resizes the widget to its size hint
 * and repaints. The size hint and the painting compute page positions separately and must agree.
 */
#include "reportkit/preview_container.h"

#include <QPainter>
#include <QPicture>

namespace nuvex::orvo::reportkit {

namespace {
constexpr int kGap = 12;
}

PreviewPageContainer::PreviewPageContainer(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    setPalette(p);
}

void PreviewPageContainer::setShowType(int type) {
    showType_ = type;
    relayout();
}

// Only the pointer is kept, so the output must outlive its use here; null shows no pages.
void PreviewPageContainer::setOutput(const PreviewOutput* output) {
    output_ = output;
    relayout();
}

double PreviewPageContainer::currentScaleFactor() const {
    return factor_;
}

void PreviewPageContainer::scale(double factor) {
    // Pages never vanish: a tiny factor still draws them a few pixels large.
    factor_ = std::max(factor, 0.01);
    relayout();
}

QSize PreviewPageContainer::sizeHint() const {
    if (!output_ || output_->pages.isEmpty()) return QSize(kGap * 2, kGap * 2);
    const QSizeF page = output_->pageSize * factor_;
    const int n = showType_ == Continuous ? output_->pages.size() : std::min<int>(1, output_->pages.size());
    // Two pages of 100 by 200 at factor 1 give 124 by 436. The height is truncated per page, just
    // as paintEvent does for its steps.
    return QSize(int(page.width()) + 2 * kGap, n * (int(page.height()) + kGap) + kGap);
}

void PreviewPageContainer::relayout() {
    resize(sizeHint());
    // Needed because a resize to the same size repaints nothing.
    update();
}

void PreviewPageContainer::paintEvent(QPaintEvent*) {
    if (!output_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF page = output_->pageSize * factor_;
    const int n = showType_ == Continuous ? output_->pages.size() : std::min<int>(1, output_->pages.size());
    const double x = (width() - page.width()) / 2;
    for (int i = 0; i < n; ++i) {
        const double y = kGap + i * (int(page.height()) + kGap);
        painter.fillRect(QRectF(x, y, page.width(), page.height()), Qt::white);
        painter.save();
        painter.translate(x, y);
        painter.scale(factor_, factor_);
        painter.drawPicture(0, 0, *output_->pages[i]);
        painter.restore();
    }
}

}  // namespace nuvex::orvo::reportkit
