// The culling device against painting straight onto the PDF writer: the same
// two pages, told apart only by poppler (pdftoppm, pdftotext).
#include "culling_paint_device.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <memory>

namespace nuvex::orvo::reportkit {
namespace {

QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) return QByteArray();
    return process.readAllStandardOutput();
}

// What a report page holds, some of it wholly or partly outside the clip:
// frames, fills, a rotated ellipse, a picture, half-transparent fills and a
// document with a link, underlined and struck-out text, cell borders and
// backgrounds, cut by the clip through a line of text.
void paintPage(QPainter& painter, int page) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 0, 794, 1123), Qt::white);
    painter.save();
    painter.setClipRect(QRectF(60, 60, 600, 500));
    painter.setPen(QPen(Qt::darkBlue, 3));
    painter.drawRect(QRectF(50, 50, 300, 200));             // crosses the clip
    painter.drawRect(QRectF(700, 700, 50, 50));             // outside it
    painter.fillRect(QRectF(400, 580, 100, 100), Qt::red);  // outside, below
    painter.setPen(QPen(Qt::green, 0));                     // cosmetic
    painter.drawLine(QPointF(61, 300), QPointF(700, 300));
    painter.save();
    painter.translate(300, 400);
    painter.rotate(30 + page * 10);
    painter.setBrush(QColor(255, 160, 0));
    painter.drawEllipse(QRectF(-80, -30, 160, 60));
    painter.restore();
    painter.setOpacity(0.5);
    painter.fillRect(QRectF(500, 100, 120, 120), Qt::magenta);
    painter.setOpacity(1);
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(QColor(10, 120, 200));
    painter.drawImage(QRectF(560, 460, 64, 64), picture);
    painter.drawImage(QRectF(10, 900, 64, 64), picture);               // outside
    painter.drawText(QPointF(650, 1000), QStringLiteral("невидимо"));  // outside
    painter.drawText(QPointF(100, 540), QStringLiteral("видимо"));
    painter.restore();

    QTextDocument document;
    document.setPageSize(QSizeF(500, 400));
    QString html = QStringLiteral(
        "<p><a href='https://example.org/report'>ссылка</a> <u>подчёркнуто</u> <s>зачёркнуто</s> "
        "<span style='background-color:#ffff80'>фон</span></p><p>");
    for (int word = 1; word <= 150; ++word) html += QStringLiteral("слово%1 ").arg(word);
    html += QStringLiteral("</p><table border='1' cellpadding='3'>");
    for (int row = 1; row <= 40; ++row)
        html += QStringLiteral("<tr><td bgcolor='#e0f0ff'>%1</td><td>Строка %1 страницы %2</td></tr>")
                    .arg(row)
                    .arg(page);
    document.setHtml(html + QStringLiteral("</table>"));
    painter.save();
    painter.translate(80, 620);
    painter.setClipRect(QRectF(0, 0, 500, 217));  // through the middle of a line
    document.drawContents(&painter, QRectF(0, 0, 500, 217));
    painter.restore();
}

// Two pages onto `path`, straight or through the culling device.
void writePdf(const QString& path, bool culled) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(96);
    QPainter target(&writer);
    std::unique_ptr<CullingPaintDevice> device;
    QPainter painter;
    if (culled) {
        device = std::make_unique<CullingPaintDevice>(target);
        ASSERT_TRUE(painter.begin(device.get()));
    }
    QPainter& onto = culled ? painter : target;
    paintPage(onto, 0);
    writer.newPage();
    paintPage(onto, 1);
    if (culled) {
        ASSERT_TRUE(painter.end());
    }
    ASSERT_TRUE(target.end());
}

class CullingPaintDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "culling_paint_device_test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
    }
    static QGuiApplication* app_;
    QTemporaryDir dir_;
};
QGuiApplication* CullingPaintDeviceTest::app_ = nullptr;

TEST_F(CullingPaintDeviceTest, PagesLookTheSameAndHoldOnlyWhatShows) {
    ASSERT_TRUE(dir_.isValid());
    const QString straight = dir_.filePath(QStringLiteral("straight.pdf"));
    const QString culled = dir_.filePath(QStringLiteral("culled.pdf"));
    writePdf(straight, false);
    writePdf(culled, true);

    for (const QString& pdf : {straight, culled})
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), pdf, pdf});
    for (const char* page : {"-1.ppm", "-2.ppm"}) {
        QFile a(straight + QLatin1String(page)), b(culled + QLatin1String(page));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly)) << page;
        ASSERT_TRUE(b.open(QIODevice::ReadOnly)) << page;
        const QByteArray pixels = a.readAll();
        EXPECT_GT(pixels.size(), 100000);
        EXPECT_TRUE(pixels == b.readAll()) << "page" << page << "looks different";
    }

    // The link stays a link; text outside the clip, written but not shown
    // when painted straight, is gone from the text.
    QFile file(culled);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("/URI (https://example.org/report)"));
    const QString straightText =
        QString::fromUtf8(run(QStringLiteral("pdftotext"), {straight, QStringLiteral("-")}));
    const QString culledText =
        QString::fromUtf8(run(QStringLiteral("pdftotext"), {culled, QStringLiteral("-")}));
    EXPECT_TRUE(straightText.contains(QStringLiteral("невидимо")));
    EXPECT_FALSE(culledText.contains(QStringLiteral("невидимо")));
    EXPECT_TRUE(culledText.contains(QStringLiteral("видимо")));
    EXPECT_TRUE(culledText.contains(QStringLiteral("слово1 ")));
    EXPECT_TRUE(culledText.contains(QStringLiteral("подчёркнуто")));
    EXPECT_LT(QFileInfo(culled).size(), QFileInfo(straight).size());
}

}  // namespace
}  // namespace nuvex::orvo::reportkit
