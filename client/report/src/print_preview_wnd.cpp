/*
 * Shows a finished report in an application-modal window with buttons to print, save as PDF and
 * zoom. The constructor builds the widgets, then attaches event filters that swap hover icons and
 * keep the window's geometry in QSettings. setReport runs the report and shows the window only
 * when that succeeds, so it has to come before the buttons are used. Printing works on the
 * window's own report, while saving runs a copy of it on a pool thread under a ProgressWrapper
 * ring. During that run busy_ holds off closing, because a nested event loop is still on the
 * stack.
 */
#include "report/print_preview_wnd.h"

#include "reportkit/preview_container.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScrollArea>
#include <QSettings>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace nuvex::orvo::client {

namespace aux {

// Both icons are read once, here, so the button must already carry its "normalIcon" and
// "hoverIcon" properties, which toolButton sets. The button is the QObject parent and deletes this
// filter with itself.
ButtonIconSetter::ButtonIconSetter(QToolButton* button)
    : QObject(button),
      button_(button),
      normal_(button->property("normalIcon").value<QIcon>()),
      hover_(button->property("hoverIcon").value<QIcon>()) {
    button->setMouseTracking(true);
    button->installEventFilter(this);
}

bool ButtonIconSetter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == button_ && button_->isEnabled()) {
        if (event->type() == QEvent::Enter) {
            button_->setIcon(hover_);
            // Returning true ends the event here, so the button's own enter handler does not run;
            // setIcon schedules the repaint.
            return true;
        }
        if (event->type() == QEvent::Leave) {
            button_->setIcon(normal_);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// The window owns the store. Its objectName is read when an event arrives, not here, but must be
// set and stable by the first Show.
WindowGeometryStore::WindowGeometryStore(QWidget* window) : QObject(window) {
    window->installEventFilter(this);
}

bool WindowGeometryStore::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && (event->type() == QEvent::Show || event->type() == QEvent::Close)) {
        QSettings settings(QCoreApplication::organizationName(), QCoreApplication::applicationName());
        const QString key = QStringLiteral("//Geometry save//Window/") + widget->objectName();
        // The first Show restores, while later Shows and each Close save. With nothing stored yet,
        // restoreGeometry gets an empty array and leaves the window at the size buildForm gave it.
        // A filter runs before the window's own handler, so the geometry is saved even when
        // closeEvent then refuses to close.
        if (event->type() == QEvent::Show && !restored_) {
            widget->restoreGeometry(settings.value(key).toByteArray());
            restored_ = true;
        } else {
            settings.setValue(key, widget->saveGeometry());
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace aux

namespace {

// Rules select widgets by the dynamic property "qss", so the values set in toolButton and
// buildForm must match these strings exactly.
const char* const kStyleSheet = R"(
QToolButton[qss="print_preview_tool_btn"] {
    color: #b6c9d5;
    padding-top: 10px; padding-bottom: 6px; padding-left: 15px; padding-right: 15px;
    border-top: none; border-bottom: none;
    border-left: 1px solid transparent; border-right: 1px solid transparent;
}
QToolButton[qss="print_preview_tool_btn"]:hover { background: #394865; color: #ffffff; }
QToolButton[qss="print_preview_tool_btn"]:pressed {
    color: #b4c4ce; background: #272f42;
    border-top: none; border-bottom: none;
    border-left: 1px solid #394865; border-right: 1px solid #394865;
}
QToolButton[qss="print_preview_tool_btn"]:disabled { color: #7e8d9c; }
QFrame[qss="print_preview_toolbar"] { background: #2e3a50; border: none; border-bottom: 5px solid #fba940; }
)";

// The object name matters beyond lookup: connectSlotsByName uses it to find the click slot. The
// image name gives a pair of resources, so "print" loads print.png and print_hover.png, and both
// icons travel to ButtonIconSetter as properties.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& text, const QString& image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    const QIcon normal(QStringLiteral(":/report/img/%1.png").arg(image));
    const QIcon hover(QStringLiteral(":/report/img/%1_hover.png").arg(image));
    button->setIcon(normal);
    button->setIconSize(QSize(30, 30));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setProperty("qss", QStringLiteral("print_preview_tool_btn"));
    button->setProperty("normalIcon", normal);
    button->setProperty("hoverIcon", hover);
    return button;
}

}  // namespace

PrintPreviewWnd::PrintPreviewWnd(QWidget* parent) : QMainWindow(parent) {
    // Has to run first: the lines below look up the scroll area by name and use the button members
    // it fills in.
    buildForm();
    // Closing frees the window, so it must be created with new, and callers must not keep a bare
    // pointer past the close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* scroll = findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    container_ = new reportkit::PreviewPageContainer(this);
    scroll->setWidget(container_);
    container_->setShowType(reportkit::PreviewPageContainer::Continuous);
    for (QToolButton* button : {printButton_, saveButton_, zoomInButton_, zoomOutButton_})
        new aux::ButtonIconSetter(button);
    new aux::WindowGeometryStore(this);
}

PrintPreviewWnd::~PrintPreviewWnd() = default;

void PrintPreviewWnd::buildForm() {
    // The name is also part of the settings key in WindowGeometryStore, so changing it loses the
    // geometry already stored.
    if (objectName().isEmpty()) setObjectName(QStringLiteral("PrintPreviewWnd"));
    setWindowModality(Qt::ApplicationModal);
    resize(983, 706);
    setStyleSheet(QLatin1String(kStyleSheet));
    setWindowTitle(QCoreApplication::translate("PrintPreviewWnd", "Печать"));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* vertical = new QVBoxLayout(central);
    vertical->setObjectName(QStringLiteral("verticalLayout"));
    vertical->setSpacing(0);
    vertical->setContentsMargins(0, 0, 0, 0);

    auto* toolbar = new QFrame(central);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setFrameShape(QFrame::NoFrame);
    toolbar->setFrameShadow(QFrame::Raised);
    toolbar->setProperty("qss", QStringLiteral("print_preview_toolbar"));
    auto* horizontal = new QHBoxLayout(toolbar);
    horizontal->setObjectName(QStringLiteral("horizontalLayout"));
    horizontal->setContentsMargins(3, 0, 3, 0);

    const auto tr = [](const char* text) { return QCoreApplication::translate("PrintPreviewWnd", text); };
    printButton_ = toolButton(toolbar, "printTbBtn", tr("Печать"), QStringLiteral("print"));
    saveButton_ = toolButton(toolbar, "savePdfTbBtn", tr("Сохранить в PDF"), QStringLiteral("save"));
    zoomInButton_ = toolButton(toolbar, "zoomInTbBtn", tr("Увеличить"), QStringLiteral("zoomin"));
    zoomOutButton_ = toolButton(toolbar, "zoomOutTbBtn", tr("Уменьшить"), QStringLiteral("zoomout"));
    auto* separator = new QWidget(toolbar);
    separator->setObjectName(QStringLiteral("widget_4"));
    separator->setMinimumSize(1, 0);
    separator->setMaximumSize(1, 16777215);
    separator->setProperty("qss", QStringLiteral("main_menu_vline"));
    horizontal->addWidget(printButton_);
    horizontal->addWidget(saveButton_);
    horizontal->addItem(new QSpacerItem(5, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    horizontal->addWidget(separator);
    horizontal->addItem(new QSpacerItem(5, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    horizontal->addWidget(zoomInButton_);
    horizontal->addWidget(zoomOutButton_);
    horizontal->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    vertical->addWidget(toolbar);

    auto* scroll = new QScrollArea(central);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAlignment(Qt::AlignCenter);
    vertical->addWidget(scroll);
    setCentralWidget(central);

    setTabOrder(printButton_, saveButton_);
    setTabOrder(saveButton_, zoomInButton_);
    setTabOrder(zoomInButton_, zoomOutButton_);
    setTabOrder(zoomOutButton_, scroll);
    // Matches children to slots by name, for example "printTbBtn" and its clicked signal to
    // on_printTbBtn_clicked. It must follow the creation of the buttons, and renaming either side
    // breaks the link without a compile error.
    QMetaObject::connectSlotsByName(this);
}

void PrintPreviewWnd::setSavePdfVisible(bool visible) {
    saveButton_->setVisible(visible);
}

// The report must not be null, since it is used at once. A failed run shows its error and disposes
// of the window, which was never shown and so would get no close to delete it.
void PrintPreviewWnd::setReport(KitReportPtr report) {
    report_ = std::move(report);
    if (!report_->runReportToPreview()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), report_->lastErrorMsg(), QMessageBox::Ok, this);
        box.setDefaultButton(QMessageBox::NoButton);
        box.exec();
        // A window that shows nothing is of no further use.
        deleteLater();
        return;
    }
    container_->setOutput(&report_->output());
    show();
}

void PrintPreviewWnd::on_printTbBtn_clicked() {
    // A false result alone stays silent; the warning needs the report to hold an error as well.
    if (!report_->runReportToPrinter(1, true, this, QString()) && report_->hasError()) {
        QMessageBox::warning(this, windowTitle(), report_->lastErrorMsg());
    }
}

// Prepares everything on the calling thread, starts the run on the pool, and waits in a local
// event loop so that the ring keeps painting. The caller gets control back only after the run has
// ended.
bool PrintPreviewWnd::writePdf(const QString& path) {
    // The pool thread works on a report of its own over copies of the
    // document and models, so nothing here is touched while the ring turns.
    auto copy = std::make_shared<KitReport>();
    copy->setReportFile(report_->reportFile());
    const QVariantMap parameters = report_->parameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        copy->addParameter(it.key(), it.value());
    if (QTextDocument* source = report_->textDocument()) copy->adoptTextDocument(source->clone());
    // Tests for null, not empty, so HTML that was set to an empty text is still handed over.
    if (!report_->html().isNull()) copy->setHtml(report_->html(), report_->htmlStyleSheet());
    // The models' cells as well, read here on the thread they belong to.
    for (const QString& name : report_->itemModelNames()) {
        const QAbstractItemModel* source = report_->itemModel(name);
        if (!source) continue;
        QStandardItemModel* model = copy->makeItemModel();
        model->setRowCount(source->rowCount());
        model->setColumnCount(source->columnCount());
        // Copies the top-level cells by their edit role; child rows and other roles are not
        // carried over.
        for (int r = 0; r < source->rowCount(); ++r)
            for (int c = 0; c < source->columnCount(); ++c)
                model->setData(model->index(r, c), source->index(r, c).data(Qt::EditRole), Qt::EditRole);
        copy->addItemModel(model, name);
    }
    auto* overlay = new ProgressWrapper(this, QString(), QStringList(), true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Set before the loop starts: a close accepted inside it would delete the window while this
    // method is still using it.
    busy_ = true;
    setEnabled(false);

    QString failure;
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    // Connected before setFuture, so the end of even a very short run is not missed. The watcher
    // delivers the signal through this thread's events, which means loop.exec still receives it if
    // the run ended earlier.
    connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    // The lambda shares ownership of the copy but refers to the local failure text. That holds
    // because this method stays in the loop until the run is over, and reads the text only
    // afterwards.
    watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [copy, path, &failure] {
        try {
            copy->runReportToPDF(path);
        } catch (const std::exception& e) {
            // The text is carried back as a string because message boxes belong to the GUI thread.
            failure = QString::fromStdString(e.what());
        }
    }));
    loop.exec();

    setEnabled(true);
    busy_ = false;
    overlay->endAnimation(true);
    QApplication::restoreOverrideCursor();
    if (!failure.isEmpty()) QMessageBox::warning(this, windowTitle(), failure);
    return failure.isEmpty();
}

void PrintPreviewWnd::on_savePdfTbBtn_clicked() {
    auto* dialog = new QFileDialog(this, QString(), QString(), QString());
    dialog->setNameFilter(QStringLiteral("Pdf(*.pdf)"));
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    const bool accepted = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    // The path is taken before the dialog is released. The default suffix completes a bare name,
    // so "act" comes back as "act.pdf".
    const QString path = accepted ? dialog->selectedFiles().constFirst() : QString();
    dialog->deleteLater();
    if (accepted) writePdf(path);
}

// Steps are added, not multiplied: 1.5 becomes 1.6 on zooming in and 1.4 on zooming out. The
// factor is read back from the container, and each button goes off at its own limit, 3 or above
// for zooming in and 0.1 or below for zooming out.
void PrintPreviewWnd::zoomBy(double delta) {
    container_->scale(container_->currentScaleFactor() + delta);
    const double factor = container_->currentScaleFactor();
    zoomInButton_->setEnabled(factor < 3);
    zoomOutButton_->setEnabled(factor > 0.1);
}

void PrintPreviewWnd::on_zoomInTbBtn_clicked() {
    zoomBy(0.1);
}

void PrintPreviewWnd::on_zoomOutTbBtn_clicked() {
    zoomBy(-0.1);
}

void PrintPreviewWnd::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open, and with it the objects writePdf is still using.
    if (busy_) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

}  // namespace nuvex::orvo::client
