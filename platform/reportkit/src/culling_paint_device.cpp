/*
 * Hands painting on to another painter and leaves out shapes, images and text that lie wholly
 * outside the clip. A painter on this device sends its state and drawing calls to one engine,
 * which at first just notes the state. A drawing call compares its bounds with the clip and, if it
 * may show, flushes the noted changes to the target painter and draws there. State set for skipped
 * items is thus merged into the next flush. The target painter has to be active before the device
 * is made and must outlive it.
 */
#include "culling_paint_device.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <QVector>
#include <algorithm>

namespace nuvex::orvo::reportkit {

namespace {

// The target engine's features, so that the painter on the culling device
// leaves to the engine (or works around) exactly what it would there.
QPaintEngine::PaintEngineFeatures featuresOf(const QPaintEngine* engine) {
    // An engine is asked about one feature at a time, so all 32 bits are tried; the loop ends when
    // the shift pushes the last bit out and leaves 0.
    QPaintEngine::PaintEngineFeatures features;
    for (quint32 bit = 1; bit != 0; bit <<= 1) {
        const auto feature = QPaintEngine::PaintEngineFeatures(static_cast<int>(bit));
        if (engine->hasFeature(feature)) features |= feature;
    }
    return features;
}

}  // namespace

// pending_ marks state noted here that the target does not have yet. The clip goes its own way:
// clipDirty_ means it must be read from the painter again, clipSent_ that the target already has
// it.
class CullingPaintEngine : public QPaintEngine {
public:
    // The features are read from the parameter because the base is built before target_ is bound.
    // An inactive painter has no engine to ask, hence the need for an active target.
    explicit CullingPaintEngine(QPainter& target)
        : QPaintEngine(featuresOf(target.paintEngine())), target_(target) {}

    // Marks all state as unsent, so the first item that shows in a new painting session carries
    // the full state over. Returning false makes QPainter::begin fail.
    bool begin(QPaintDevice*) override {
        pending_ = AllDirty;
        clipDirty_ = true;
        return target_.isActive();
    }
    // The target painter is left active; ending it is up to whoever began it.
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Copies just the parts flagged as changed and sends nothing. Three changes of transform with
    // no drawing between them cost the target a single setTransform.
    void updateState(const QPaintEngineState& state) override {
        const DirtyFlags flags = state.state();
        if (flags & DirtyTransform) transform_ = state.transform();
        if (flags & DirtyPen) pen_ = state.pen();
        if (flags & DirtyBrush) brush_ = state.brush();
        if (flags & DirtyBrushOrigin) brushOrigin_ = state.brushOrigin();
        if (flags & DirtyFont) font_ = state.font();
        if (flags & DirtyBackground) background_ = state.backgroundBrush();
        if (flags & DirtyBackgroundMode) backgroundMode_ = state.backgroundMode();
        if (flags & DirtyHints) hints_ = state.renderHints();
        if (flags & DirtyCompositionMode) composition_ = state.compositionMode();
        if (flags & DirtyOpacity) opacity_ = state.opacity();
        // The clip comes as one operation at a time (and on restore as a
        // replay of all); the painter's own clip path is the sum of them.
        if (flags & (DirtyClipPath | DirtyClipRegion | DirtyClipEnabled)) clipDirty_ = true;
        // The clip flags stay out of pending_ because flush sends the clip by clipSent_, not by
        // these flags.
        pending_ |= flags & ~(DirtyClipPath | DirtyClipRegion | DirtyClipEnabled);
    }

    void drawRects(const QRectF* rects, int count) override {
        // The batch is judged by its joint bounds: one rectangle that may show sends them all, and
        // the target's clip cuts the rest.
        if (!shows(boundsOf(rects, count), true)) return;
        flush();
        target_.drawRects(rects, count);
    }
    void drawRects(const QRect* rects, int count) override {
        QRectF bounds;
        for (int i = 0; i < count; ++i) bounds |= QRectF(rects[i]);
        if (!shows(bounds, true)) return;
        flush();
        target_.drawRects(rects, count);
    }
    void drawLines(const QLineF* lines, int count) override {
        QRectF bounds;
        // A line drawn leftwards or upwards gives a negative size, hence normalized: (10,5) to
        // (2,5) becomes x 2, y 5, width 8, height 0. The margin in shows() then gives such a flat
        // line some height, without which it could meet no clip.
        for (int i = 0; i < count; ++i) bounds |= QRectF(lines[i].p1(), lines[i].p2()).normalized();
        if (!shows(bounds, true)) return;
        flush();
        target_.drawLines(lines, count);
    }
    void drawLines(const QLine* lines, int count) override {
        QRectF bounds;
        for (int i = 0; i < count; ++i)
            bounds |= QRectF(QPointF(lines[i].p1()), QPointF(lines[i].p2())).normalized();
        if (!shows(bounds, true)) return;
        flush();
        target_.drawLines(lines, count);
    }
    void drawEllipse(const QRectF& rect) override {
        if (!shows(rect, true)) return;
        flush();
        target_.drawEllipse(rect);
    }
    void drawEllipse(const QRect& rect) override { drawEllipse(QRectF(rect)); }
    void drawPath(const QPainterPath& path) override {
        // The control points enclose the curve, so their rectangle may be too large but never too
        // small, and it is cheaper than the exact bounds.
        if (!shows(path.controlPointRect(), true)) return;
        flush();
        target_.drawPath(path);
    }
    void drawPoints(const QPointF* points, int count) override {
        // Points go on without a bounds test; the clip that flush sets on the target does the
        // cutting.
        flush();
        target_.drawPoints(points, count);
    }
    void drawPoints(const QPoint* points, int count) override {
        flush();
        target_.drawPoints(points, count);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (!shows(QPolygonF(QVector<QPointF>(points, points + count)).boundingRect(), true)) return;
        flush();
        // The mode has to survive the hand-over: a polyline stays open and unfilled, and the fill
        // rule decides which inner areas of a self-crossing polygon are filled.
        switch (mode) {
            case PolylineMode:
                target_.drawPolyline(points, count);
                break;
            case ConvexMode:
                target_.drawConvexPolygon(points, count);
                break;
            default:
                target_.drawPolygon(points, count, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
        }
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
        // Converted to floating point so that the bounds test and the choice of mode stay in one
        // overload.
        QVector<QPointF> converted;
        converted.reserve(count);
        for (int i = 0; i < count; ++i) converted << QPointF(points[i]);
        drawPolygon(converted.constData(), count, mode);
    }
    void drawPixmap(const QRectF& rect, const QPixmap& pixmap, const QRectF& source) override {
        // Images are not stroked, so the pen does not widen their bounds.
        if (!shows(rect, false)) return;
        flush();
        target_.drawPixmap(rect, pixmap, source);
    }
    void drawTiledPixmap(const QRectF& rect, const QPixmap& pixmap, const QPointF& offset) override {
        if (!shows(rect, false)) return;
        flush();
        target_.drawTiledPixmap(rect, pixmap, offset);
    }
    void drawImage(const QRectF& rect, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags flags) override {
        if (!shows(rect, false)) return;
        flush();
        target_.drawImage(rect, image, source, flags);
    }
    // Straight to the target's engine: the painter on this device has drawn
    // the item's underline and background already, as it does around an
    // engine's text, and the target painter would draw them once more.
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        // Glyphs may reach past their advance and line box: the margin is an
        // ascent on every side.
        const qreal ascent = std::max<qreal>(item.ascent(), 1);
        // `at` lies on the baseline. With ascent 10, descent 3 and width 50 at (100, 200), the
        // bounds run from 90 to 160 across and from 180 to 213 down, 10 more on each side than the
        // text's own box.
        const QRectF bounds(at.x() - ascent, at.y() - 2 * ascent, item.width() + 2 * ascent,
                            3 * ascent + item.descent());
        if (!shows(bounds, false)) return;
        flush();
        QPaintEngine* engine = target_.paintEngine();
        // A painter passes its state to its engine when it draws itself. This call goes round the
        // painter, so without the sync the engine could draw with an older font, pen or transform
        // than flush has just set.
        engine->syncState();
        engine->drawTextItem(at, item);
    }

private:
    static QRectF boundsOf(const QRectF* rects, int count) {
        QRectF bounds;
        for (int i = 0; i < count; ++i) bounds |= rects[i].normalized();
        return bounds;
    }

    // False only where `logical` (widened by the pen where it strokes) lies
    // wholly outside the clip on the device.
    bool shows(const QRectF& logical, bool stroked) {
        // The clip is read when an item first needs it, so a run of clip changes costs one
        // reading.
        if (clipDirty_) takeClip();
        if (!clipped_) return true;
        QRectF area = logical;
        qreal margin = 2;  // device pixels, for rounding and antialiasing
        // Uses the pen noted last, which the target may not have yet. A plain pen 4 units wide
        // widens the area by 4, and a pen thinner than 1 counts as 1.
        if (stroked && pen_.style() != Qt::NoPen) {
            // Half the width, twice over for mitred corners; a cosmetic pen's
            // width is in device pixels.
            const qreal width = std::max<qreal>(pen_.widthF(), 1);
            if (pen_.isCosmetic())
                margin += width;
            else
                area.adjust(-width, -width, width, width);
        }
        // The pen was added in logical units before mapping, so it scales along, while the margin
        // is added after it in device pixels: at scale 2 a pen of 4 gives 8 pixels plus 2. Under
        // rotation mapRect returns the enclosing rectangle, which errs towards drawing.
        const QRectF onDevice = transform_.mapRect(area).adjusted(-margin, -margin, margin, margin);
        return onDevice.intersects(clipBounds_);
    }

    void takeClip() {
        clipDirty_ = false;
        // A clip read anew has to reach the target again, also when clipping was switched off.
        clipSent_ = false;
        const QPainter* painter = this->painter();
        clipped_ = painter->hasClipping();
        if (!clipped_) return;
        // Kept in device coordinates, so later changes of the transform do not move it. An empty
        // clip path leaves empty bounds that no item meets.
        clip_ = painter->deviceTransform().map(painter->clipPath());
        clipBounds_ = clip_.boundingRect();
    }

    // Gives the target painter the state of the painter on this device.
    void flush() {
        if (!clipSent_) {
            clipSent_ = true;
            if (clipped_) {
                // setClipPath reads the path in the target's current coordinates, and clip_ is
                // already on the device, so the transform must be the identity here.
                target_.setTransform(QTransform());
                target_.setClipPath(clip_, Qt::ReplaceClip);
                // Puts the real transform back below, even when nothing but the clip changed;
                // otherwise the item would be drawn untransformed.
                pending_ |= DirtyTransform;
            } else {
                target_.setClipping(false);
            }
        }
        if (!pending_) return;
        if (pending_ & DirtyTransform) target_.setTransform(transform_);
        if (pending_ & DirtyPen) target_.setPen(pen_);
        if (pending_ & DirtyBrush) target_.setBrush(brush_);
        if (pending_ & DirtyBrushOrigin) target_.setBrushOrigin(brushOrigin_);
        if (pending_ & DirtyFont) target_.setFont(font_);
        if (pending_ & DirtyBackground) target_.setBackground(background_);
        if (pending_ & DirtyBackgroundMode) target_.setBackgroundMode(backgroundMode_);
        if (pending_ & DirtyHints) {
            // setRenderHints changes just the hints it is given, so hints that are off here must
            // be cleared on the target first.
            target_.setRenderHints(~hints_, false);
            target_.setRenderHints(hints_, true);
        }
        if (pending_ & DirtyCompositionMode) target_.setCompositionMode(composition_);
        if (pending_ & DirtyOpacity) target_.setOpacity(opacity_);
        pending_ = {};
    }

    QPainter& target_;
    DirtyFlags pending_ = AllDirty;
    QTransform transform_;
    QPen pen_;
    QBrush brush_;
    QPointF brushOrigin_;
    QFont font_;
    QBrush background_;
    Qt::BGMode backgroundMode_ = Qt::TransparentMode;
    QPainter::RenderHints hints_;
    QPainter::CompositionMode composition_ = QPainter::CompositionMode_SourceOver;
    qreal opacity_ = 1;
    bool clipDirty_ = true;
    bool clipSent_ = false;
    bool clipped_ = false;
    QPainterPath clip_;  // on the device
    // Up to date only while clipped_ is true; takeClip leaves the old value when clipping is off.
    QRectF clipBounds_;
};

CullingPaintDevice::CullingPaintDevice(QPainter& target)
    : device_(*target.device()), engine_(std::make_unique<CullingPaintEngine>(target)) {}

CullingPaintDevice::~CullingPaintDevice() = default;

// The same engine on each call, still owned by the device, so noted state carries over between
// calls.
QPaintEngine* CullingPaintDevice::paintEngine() const {
    return engine_.get();
}

// Answers with the size and resolution of the target's device, so that fonts and layout come out
// here as they would there.
int CullingPaintDevice::metric(PaintDeviceMetric metric) const {
    switch (metric) {
        case PdmWidth:
            return device_.width();
        case PdmHeight:
            return device_.height();
        case PdmWidthMM:
            return device_.widthMM();
        case PdmHeightMM:
            return device_.heightMM();
        case PdmNumColors:
            return device_.colorCount();
        case PdmDepth:
            return device_.depth();
        case PdmDpiX:
            return device_.logicalDpiX();
        case PdmDpiY:
            return device_.logicalDpiY();
        case PdmPhysicalDpiX:
            return device_.physicalDpiX();
        case PdmPhysicalDpiY:
            return device_.physicalDpiY();
        case PdmDevicePixelRatio:
            return device_.devicePixelRatio();
        case PdmDevicePixelRatioScaled:
            // A metric is an int, so the ratio is scaled up first; a ratio of 1.5 would otherwise
            // be cut to 1.
            return static_cast<int>(device_.devicePixelRatioF() * devicePixelRatioFScale());
    }
    return 0;
}

}  // namespace nuvex::orvo::reportkit
