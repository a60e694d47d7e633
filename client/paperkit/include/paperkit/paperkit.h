// "PaperkitCpp": QR codes as SVG text for print forms, made on Qt's global
// thread pool, and the dialog that asks where a print form's PDF goes.
#pragma once

#include <QByteArray>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

namespace nuvex::orvo::client {

class Paperkit : public QObject {
    Q_OBJECT
public:
    explicit Paperkit(QObject* parent = nullptr);

    // `data` is a string (its UTF-8 bytes) or an ArrayBuffer; done(svg)
    // receives the SVG text as an ArrayBuffer, or the error object.
    Q_INVOKABLE void generateQrCode(QVariant data, QJSValue done);

    // Throws std::runtime_error for anything else, and for a null value.
    static QByteArray variantToByteArray(const QVariant& data);

    // The save dialog of a PDF file, application-modal over the window that
    // has the focus: it opens in `folder` (see startFolder) and offers
    // `name` as the file's name (see pdfFileName). done(path) receives the
    // chosen file's local path, or "" when the person cancels. It needs a
    // widgets application; without one done("") is called at once.
    Q_INVOKABLE void askPdfPath(QUrl folder, QString name, QJSValue done);

    // `folder` while it is a local folder that exists, else the person's
    // documents folder, else their home.
    static QString startFolder(const QUrl& folder);
    // `name` fit to be a file's name on any of the person's disks (no path
    // separators, reserved or control characters, at most 120 characters),
    // ending in ".pdf"; "Печатная форма.pdf" for a name that leaves nothing.
    static QString pdfFileName(const QString& name);
};

}  // namespace nuvex::orvo::client
