/*
 * Packs files and in-memory content into ZIP archives on behalf of QML. zipDir() first turns a
 * folder into the same kind of item list that zipFiles() receives, and from there both go through
 * zipToFile() or zipToMemory() to writeItems(). An empty output path selects memory. The work runs
 * in tasks that own copies of their input, and failures travel as exceptions that carry the path
 * concerned.
 */
#include "packkit/zipper.h"

#include "qt_path.h"

#include "async/async_call.h"
#include "packcore/zipper.h"
#include "utils/buffer_stream.h"
#include "utils/exception.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLoggingCategory>
#include <filesystem>
#include <fstream>
#include <ios>
#include <vector>

namespace nuvex::orvo::client::packkit {

namespace {

Q_LOGGING_CATEGORY(lcZipper, "orvo.packkit")

[[noreturn]] void failReading(const QString& path) {
    // The error code alone would not tell which of many files failed, so the path goes with it.
    ORVO_THROW(Exception(std::make_error_code(std::io_errc::stream))
               << SpecificErrorMessage(path.toStdString()));
}

void addLocalFile(zip::Zipper& zipper, const std::string& name, const QString& path, bool compress) {
    // Binary mode keeps platforms that translate line ends from altering the content.
    std::ifstream in(toPath(path), std::ios::binary);
    if (!in.is_open()) failReading(path);
    zipper.addFile(name, in, compress, true);
    // The writer reads until the stream fails; only the end of the file is a
    // sound end of the entry.
    if (in.bad() || !in.eof()) failReading(path);
}

// Writes the items into `out`; an empty list writes nothing. Returns whether
// anything was written.
bool writeItems(const QVariantList& items, std::ostream& out, bool compress) {
    // Returns before a zip::Zipper exists, so `out` is untouched and zipToFile() can still write
    // an archive of its own to it.
    if (items.isEmpty()) {
        qCWarning(lcZipper) << "Zipper: Список файлов пустой или имеет неправильный формат";
        return false;
    }
    zip::Zipper zipper(out, zip::ZipType::Zip, true);
    for (const QVariant& value : items) {
        // A value that is not a map converts to an empty one, so it is skipped with the warning
        // below and the other items are still packed.
        const QVariantMap item = value.toMap();
        if (item.isEmpty()) {
            qCWarning(lcZipper) << "Zipper: Описание файла имеет неправильный формат";
            continue;
        }
        const QString name = item.value(QStringLiteral("name")).toString();
        if (name.isEmpty()) {
            qCWarning(lcZipper) << "Zipper: Имя файла отсутствует или имеет неправильный формат";
            continue;
        }
        const std::string entryName = name.toStdString();
        // A non-empty "localPath" wins: "content" is not looked at when both are given.
        const QString localPath = item.value(QStringLiteral("localPath")).toString();
        if (!localPath.isEmpty()) {
            addLocalFile(zipper, entryName, localPath, compress);
            continue;
        }
        const QVariant content = item.value(QStringLiteral("content"));
        QByteArray bytes;
        // The type is tested rather than the size, so an empty string still makes an entry of zero
        // bytes. A missing value or another type, such as a number, skips the item. Text is stored
        // as UTF-8.
        if (content.userType() == QMetaType::QString) {
            bytes = content.toString().toUtf8();
        } else if (content.userType() == QMetaType::QByteArray) {
            bytes = content.toByteArray();
        } else {
            continue;
        }
        ConstBufferRefStream in(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        zipper.addFile(entryName, in, compress, true);
    }
    // Also reached when every item was skipped; the result is then an archive without entries, and
    // the return value is still true.
    zipper.finish();
    return true;
}

std::ofstream openOutput(const QString& path) {
    std::ofstream out(toPath(path), std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        ORVO_THROW(Exception(std::make_error_code(std::io_errc::stream))
                   << SpecificErrorMessage(path.toStdString()));
    // Switched on only after the check above, since enabling exceptions on a stream that failed to
    // open would throw at once, without the path. From here on a failed write, on a full disk for
    // instance, throws instead of passing unnoticed.
    out.exceptions(std::ios::badbit | std::ios::failbit);
    return out;
}

void closeOutput(std::ofstream& out, const QString& path) {
    try {
        // Closing writes out what is still buffered, so it can fail even when each earlier write
        // succeeded. Left to the destructor, that failure would be lost.
        out.close();
    } catch (const std::ios_base::failure&) {
        ORVO_THROW(Exception(std::make_error_code(std::io_errc::stream))
                   << SpecificErrorMessage(path.toStdString()));
    }
}

// The folder's files as items, the output file itself left out. A missing
// folder fails; an empty one gives no items.
QVariantList walk(const QString& dirPath, const QStringList& ignoreExtensions, const QString& outFilePath) {
    const QDir dir(dirPath);
    if (!QFileInfo(dirPath).isDir())
        ORVO_THROW(Exception(std::make_error_code(std::errc::no_such_file_or_directory))
                   << SpecificErrorMessage(dirPath.toStdString()));
    // Made absolute so that it compares equal to the entries found below even when one path was
    // given relative. This matters when an archive from an earlier run lies in the folder: it
    // would otherwise be packed into its successor.
    const QString output = outFilePath.isEmpty() ? QString() : QFileInfo(outFilePath).absoluteFilePath();
    QVariantList items;
    // Lists files only, so empty folders leave no trace in the archive, and hidden files are left
    // out because the filter does not ask for them.
    QDirIterator it(dirPath, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // The suffix is the part after the last dot, without the dot: "a.tar.gz" is dropped by
        // "gz", but not by ".gz", "tar.gz" or "GZ".
        if (ignoreExtensions.contains(info.suffix(), Qt::CaseSensitive)) continue;
        if (!output.isEmpty() && info.absoluteFilePath() == output) continue;
        // Entry names are relative to the folder: packing "/data" stores "/data/sub/a.txt" as
        // "sub/a.txt".
        items.append(QVariantMap{{QStringLiteral("name"), dir.relativeFilePath(path)},
                                 {QStringLiteral("localPath"), path}});
    }
    if (items.isEmpty())
        qCWarning(lcZipper) << "Zipper: Папка не содержит файлов или имеет отсутсвует на диске";
    return items;
}

void zipToFile(const QVariantList& items, const QString& outFilePath, bool compress) {
    // Truncates an existing file at once, so a failure while packing does not bring the former
    // archive back.
    std::ofstream out = openOutput(outFilePath);
    if (!writeItems(items, out, compress)) {
        // A file that no reader opens helps nobody: an empty archive.
        zip::Zipper(out, zip::ZipType::Zip, true).finish();
    }
    closeOutput(out, outFilePath);
}

QByteArray zipToMemory(const QVariantList& items, bool compress) {
    std::vector<char> bytes;
    {
        // The inner block destroys the stream before `bytes` is read. An empty list leaves `bytes`
        // empty, so memory gets no counterpart of the empty archive that zipToFile() writes.
        BufferRefStream out(bytes);
        writeItems(items, out, compress);
    }
    return QByteArray(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

Zipper::Zipper(QObject* parent) : QObject(parent) {}

void Zipper::setCompress(bool compress) {
    if (compress == m_compress) return;
    m_compress = compress;
    Q_EMIT compressChanged();
}

void Zipper::zipDir(const QString& dirPath, const QString& outFilePath, const QStringList& ignoreExtensions,
                    QJSValue done) {
    // Copied to a local so that the lambdas capture the value and not `this`: the object may
    // change or be destroyed while the task runs.
    const bool compress = m_compress;
    if (outFilePath.isEmpty()) {
        async_details::runAsync<QByteArray>(done, [dirPath, ignoreExtensions, compress] {
            // Nothing is written to disk, so there is no output file to leave out.
            const QVariantList items = walk(dirPath, ignoreExtensions, {});
            return items.isEmpty() ? QByteArray() : zipToMemory(items, compress);
        });
    } else {
        async_details::runAsync<void>(done, [dirPath, outFilePath, ignoreExtensions, compress] {
            // The walk comes before the output is opened, so a missing folder fails without
            // creating or truncating a file. A folder that gives no items also leaves the output
            // path untouched, and the call still succeeds.
            const QVariantList items = walk(dirPath, ignoreExtensions, outFilePath);
            if (!items.isEmpty()) zipToFile(items, outFilePath, compress);
        });
    }
}

void Zipper::zipFiles(const QVariantList& files, const QString& outFilePath, QJSValue done) {
    const bool compress = m_compress;
    if (outFilePath.isEmpty()) {
        async_details::runAsync<QByteArray>(done, [files, compress] { return zipToMemory(files, compress); });
    } else {
        // Unlike zipDir(), this passes an empty list on, so the caller gets a file holding an
        // empty archive.
        async_details::runAsync<void>(
            done, [files, outFilePath, compress] { zipToFile(files, outFilePath, compress); });
    }
}

}  // namespace nuvex::orvo::client::packkit
