/*
 * Turns text or bytes into a QR code's SVG and asks for the path of a PDF, answering through
 * script callbacks in both cases. The QR request converts its input and draws inside a background
 * task, so a failure of either step reaches the callback as an error. The dialog request first
 * settles the folder and file name with two static helpers, then opens the dialog and returns;
 * signals deliver the answer later.
 */
#include "paperkit/paperkit.h"

#include "async/async_call.h"
#include "qrcode/qrcode.h"
#include "utils/exception.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWindow>
#include <memory>
#include <stdexcept>

namespace nuvex::orvo::client {

Paperkit::Paperkit(QObject* parent) : QObject(parent) {}

// Refuses null rather than empty: any other type, and a null string, leaves `bytes` null and ends
// in the throw.
QByteArray Paperkit::variantToByteArray(const QVariant& data) {
    QByteArray bytes;
    if (data.userType() == QMetaType::QString) {
        const QString text = data.toString();
        if (!text.isNull()) bytes = text.toUtf8();
    } else if (data.userType() == QMetaType::QByteArray) {
        bytes = data.toByteArray();
    }
    if (bytes.isNull())
        BOOST_THROW_EXCEPTION(std::runtime_error(
            "Ошибка формирования QR-кода: данные должны иметь тип либо string, либо QByteArray"));
    return bytes;
}

void Paperkit::generateQrCode(QVariant data, QJSValue done) {
    // The task holds its own copy of `data`, since the call returns before it runs. Conversion
    // happens inside the task so that its exception becomes the callback's error object.
    async_details::runAsync<QByteArray>(done, [data] {
        const QByteArray bytes = variantToByteArray(data);
        // The length goes along with the pointer because the data may contain zero bytes.
        const std::string svg = qrcode::makeSvg(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                                qrcode::Ecc::Medium, 1, 40, 0);
        return QByteArray(svg.data(), static_cast<int>(svg.size()));
    });
}

namespace {

Q_LOGGING_CATEGORY(lcPaperkitDialog, "orvo.paperkit.dialog")

bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

}  // namespace

QString Paperkit::startFolder(const QUrl& folder) {
    if (folder.isLocalFile() && isFolder(folder.toLocalFile())) return folder.toLocalFile();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (isFolder(documents)) return documents;
    return QDir::homePath();
}

QString Paperkit::pdfFileName(const QString& name) {
    static const QRegularExpression unfit(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f\\x7f]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString fit = name;
    // Unfit characters become blanks before blanks are collapsed, so "a: b" passes through "a  b"
    // and ends as "a b".
    fit.replace(unfit, QStringLiteral(" "));
    fit.replace(blanks, QStringLiteral(" "));
    // A leading dot hides the file; trailing dots and blanks are dropped by
    // some file systems.
    fit = fit.trimmed();
    while (fit.startsWith(QLatin1Char('.'))) fit.remove(0, 1);
    // Cut before the length limit, so the suffix takes none of the 120 characters and "report.PDF"
    // ends as "report.pdf", not with two suffixes.
    if (fit.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) fit.chop(4);
    // The cut can fall just after a dot or blank, which is why the trailing ones are removed only
    // afterwards.
    fit = fit.left(120);
    while (!fit.isEmpty() && (fit.endsWith(QLatin1Char('.')) || fit.endsWith(QLatin1Char(' ')))) fit.chop(1);
    if (fit.isEmpty()) fit = QStringLiteral("Печатная форма");
    return fit + QStringLiteral(".pdf");
}

void Paperkit::askPdfPath(QUrl folder, QString name, QJSValue done) {
    // A `done` that is not a function is ignored.
    auto answer = [done](const QString& path) mutable {
        if (done.isCallable()) done.call({QJSValue(path)});
    };
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        qCWarning(lcPaperkitDialog) << "no save dialog without a widgets application";
        answer(QString());
        return;
    }
    // The dialog has no parent and outlives this call; WA_DeleteOnClose frees it.
    auto* dialog = new QFileDialog(nullptr, tr("Сохранить в PDF"), startFolder(folder));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("Pdf (*.pdf)"));
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->selectFile(pdfFileName(name));
    // Over the window the person asked from, so that the window manager
    // places it there.
    if (QWindow* owner = QGuiApplication::focusWindow()) {
        // winId() forces the native window into being; before that windowHandle() would be null
        // and no owner could be set.
        dialog->winId();
        if (QWindow* handle = dialog->windowHandle()) handle->setTransientParent(owner);
    }
    // Shared by both handlers: a chosen file answers through fileSelected and sets the flag, so
    // finished adds no second answer. A cancel reaches only finished, which answers "".
    auto answered = std::make_shared<bool>(false);
    connect(dialog, &QFileDialog::fileSelected, this, [answer, answered](const QString& path) mutable {
        *answered = true;
        answer(path);
    });
    connect(dialog, &QDialog::finished, this, [answer, answered](int) mutable {
        if (*answered) return;
        *answered = true;
        answer(QString());
    });
    dialog->open();
}

}  // namespace nuvex::orvo::client
