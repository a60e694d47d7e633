// A paint device that hands what is painted on it to a painter on another
// device (a PDF writer, a printer), leaving out what lies wholly outside the
// clip and passing pen, brush, transform and the rest on only when something
// is drawn.
//
// A text document paints the frame of a long table once for every page the
// table runs over, each page's share clipped away but written all the same,
// and sets and restores pen and brush around every cell edge. Through this
// device a page of a PDF gets only what shows on it, with its state changes
// run together: the pages look the same, the file is smaller and quicker to
// write, and text that a page clips away is no longer in its text.
//
// The target painter must be active for as long as a painter is active on
// this device; one painter at a time. Not thread-safe.
#pragma once

#include <QPaintDevice>
#include <memory>

class QPainter;

namespace nuvex::orvo::reportkit {

class CullingPaintEngine;

class CullingPaintDevice : public QPaintDevice {
public:
    explicit CullingPaintDevice(QPainter& target);
    ~CullingPaintDevice() override;
    CullingPaintDevice(const CullingPaintDevice&) = delete;
    CullingPaintDevice& operator=(const CullingPaintDevice&) = delete;

    QPaintEngine* paintEngine() const override;

protected:
    // The target device's metrics, so that fonts and sizes resolve as there.
    int metric(PaintDeviceMetric metric) const override;

private:
    QPaintDevice& device_;
    std::unique_ptr<CullingPaintEngine> engine_;
};

}  // namespace nuvex::orvo::reportkit
