/*
 * Unpacks ZIP archives for QML, either into memory or into a folder. Bytes, Base64 text and files
 * all become a Source, whose reader is then handed to readAll(), extract() or names(). The
 * blocking methods use it on the calling thread and turn exceptions into a false or empty result.
 * The asynchronous ones pass a function that opens the Source to runUnzip(), so that opening and
 * reading both happen inside the task.
 */
#include "packkit/unzipper.h"

#include "qt_path.h"

#include "async/async_call.h"
#include "packcore/unzipper.h"
#include "utils/buffer_stream.h"

#include <boost/iostreams/stream.hpp>

#include <QLoggingCategory>
#include <filesystem>
#include <memory>
#include <vector>

namespace nuvex::orvo::client::packkit {

namespace {

Q_LOGGING_CATEGORY(lcUnzipper, "orvo.packkit")

// The reader over bytes that the caller keeps alive, or over a file.
struct Source {
    explicit Source(const QByteArray& bytes)
        : stream(std::make_unique<ConstBufferRefStream>(bytes.constData(),
                                                        static_cast<std::size_t>(bytes.size()))),
          reader(*stream, zip::CyrillicEncoding::Oem) {}
    // The reader opens the file itself, so `stream` stays null.
    explicit Source(const QString& file) : reader(toPath(file), zip::CyrillicEncoding::Oem) {}

    // Must stay declared before `reader`, which reads through it: members are built in this order
    // and destroyed in reverse.
    std::unique_ptr<ConstBufferRefStream> stream;
    zip::Unzipper reader;
};

// Appends what is written to a byte array, so that an entry's bytes land
// where the map keeps them, without a copy.
class ByteArraySink {
public:
    using char_type = char;
    using category = boost::iostreams::sink_tag;

    // Holds a pointer because the Boost stream keeps its own copy of the sink, and that copy must
    // still append to the same array.
    explicit ByteArraySink(QByteArray& bytes) : bytes_(&bytes) {}
    std::streamsize write(const char* data, std::streamsize size) {
        bytes_->append(data, static_cast<int>(size));
        return size;
    }

private:
    QByteArray* bytes_;
};

QVariantMap readAll(const zip::Unzipper& reader) {
    QVariantMap files;
    for (const std::u16string& name : reader.getFileNames()) {
        QByteArray content;
        {
            // The Boost stream buffers. Its destruction at the end of this block flushes the rest
            // into `content`; inserting earlier could store an entry without its tail.
            boost::iostreams::stream<ByteArraySink> out(content);
            reader.readFileContent(name, out);
        }
        files.insert(QString::fromStdU16String(name), content);
    }
    return files;
}

// The paths are those the reader writes: "\" in a name separates folders.
QVariantList extract(const zip::Unzipper& reader, const QString& folder) {
    // With the folder "/out", an entry named "a\b.txt" is listed as "/out/a/b.txt". The list is
    // returned only after unzipToPath() has succeeded, so a failure gives no paths.
    QVariantList paths;
    for (const std::u16string& name : reader.getFileNames())
        paths.append(QString(folder + u'/' + QString::fromStdU16String(name).replace(u'\\', u'/')));
    reader.unzipToPath(toPath(folder));
    return paths;
}

QStringList names(const zip::Unzipper& reader) {
    QStringList list;
    for (const std::u16string& name : reader.getFileNames()) list.append(QString::fromStdU16String(name));
    return list;
}

// Takes a function rather than a Source so that a failure to open the archive is caught here as
// well. The temporary Source lives until names() has returned.
template <class Open>
QStringList namesOrLog(Open open) {
    try {
        return names(open().reader);
    } catch (const std::exception& e) {
        qCCritical(lcUnzipper).noquote()
            << QStringLiteral("Unzipper: Ошибка при получении названий файлов внутри архива. Причина: ") +
                   QString::fromUtf8(e.what());
        return {};
    }
}

// The destination picks the result: an empty path gives a map of names to bytes, any other a list
// of written paths. `open` is copied into the task, and with it the bytes or path it captured.
template <class Open>
void runUnzip(Open open, const QString& dstDirPath, const QJSValue& done) {
    if (dstDirPath.isEmpty()) {
        async_details::runAsync<QVariantMap>(done, [open] { return readAll(open().reader); });
    } else {
        async_details::runAsync<QVariantList>(
            done, [open, dstDirPath] { return extract(open().reader, dstDirPath); });
    }
}

}  // namespace

Unzipper::Unzipper(QObject* parent) : QObject(parent) {}

void Unzipper::setDestinationDirectory(const QString& folder) {
    if (folder != m_destinationDirectory) m_destinationDirectory = folder;
}

// Always reads into memory, whatever the destination directory is. `m_files` is assigned only once
// the whole archive has been read, so a failure keeps the former map; filesChanged is emitted
// either way.
bool Unzipper::unzip(const QByteArray& bytes) {
    bool ok = false;
    try {
        m_files = readAll(Source(bytes).reader);
        ok = true;
    } catch (const std::exception&) {
    }
    Q_EMIT filesChanged();
    return ok;
}

bool Unzipper::unzipBase64(const QString& base64) {
    // A character outside Latin-1 turns into "?", which fromBase64() skips like other characters
    // that are not Base64, so line breaks in the text do no harm.
    return unzip(QByteArray::fromBase64(base64.toLatin1()));
}

bool Unzipper::unzipFromFile(const QString& zipFilePath) {
    try {
        Source source(zipFilePath);
        // Only this blocking method honours the destination directory. One call updates either the
        // paths or the map, and signals only that one; on failure both keep their values and no
        // signal is sent.
        if (!m_destinationDirectory.isEmpty()) {
            m_filesPaths = extract(source.reader, m_destinationDirectory);
            Q_EMIT filesPathsChanged();
        } else {
            m_files = readAll(source.reader);
            Q_EMIT filesChanged();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QStringList Unzipper::getFileNames(const QByteArray& bytes) const {
    // Capturing by reference works because the function is called before this method returns.
    return namesOrLog([&bytes] { return Source(bytes); });
}

QStringList Unzipper::getFileNamesFromBase64(const QString& base64) const {
    return getFileNames(QByteArray::fromBase64(base64.toLatin1()));
}

QStringList Unzipper::getFileNamesFromFile(const QString& zipFilePath) const {
    return namesOrLog([&zipFilePath] { return Source(zipFilePath); });
}

void Unzipper::unzipAsync(const QByteArray& bytes, const QString& dstDirPath, QJSValue done) {
    // Captured by value, unlike in getFileNames(), because the task runs after this call. The
    // Source only refers to the bytes, and the copy in the lambda keeps them alive while it reads.
    runUnzip([bytes] { return Source(bytes); }, dstDirPath, done);
}

void Unzipper::unzipBase64Async(const QString& base64, const QString& dstDirPath, QJSValue done) {
    unzipAsync(QByteArray::fromBase64(base64.toLatin1()), dstDirPath, std::move(done));
}

void Unzipper::unzipFromFileAsync(const QString& zipFilePath, const QString& dstDirPath, QJSValue done) {
    runUnzip([zipFilePath] { return Source(zipFilePath); }, dstDirPath, done);
}

}  // namespace nuvex::orvo::client::packkit
