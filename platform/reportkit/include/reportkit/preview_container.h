// The widget that shows the pages of a preview run, one below the other.
#pragma once

#include "reportkit/report.h"

#include <QWidget>

namespace nuvex::orvo::reportkit {

class PreviewPageContainer : public QWidget {
    Q_OBJECT
public:
    enum ShowType { SinglePage = 0, TwoPages = 1, Continuous = 2 };

    explicit PreviewPageContainer(QWidget* parent = nullptr);

    void setShowType(int type);
    void setOutput(const PreviewOutput* output);
    double currentScaleFactor() const;
    void scale(double factor);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    const PreviewOutput* output_ = nullptr;
    int showType_ = Continuous;
    double factor_ = 1.0;
};

}  // namespace nuvex::orvo::reportkit
