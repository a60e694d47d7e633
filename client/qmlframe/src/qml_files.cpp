/*
 * Walks a caller's row table and hands each QML file to Qt's type registry, as a singleton or an
 * ordinary type by the row's flag.
 */
#include "qmlframe/qml_files.h"

#include <QQmlEngine>
#include <QUrl>

namespace nuvex::orvo::client::qmlframe {

void registerQmlFiles(const char* uri, const QString& prefix, const QmlFileRow* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const QmlFileRow& row = rows[i];
        // Plain concatenation: the prefix must bring its own trailing slash.
        const QUrl url(prefix + QString::fromUtf8(row.relativeFile), QUrl::TolerantMode);
        // Qt itself refuses a relative URL with its warning.
        if (row.singleton) {
            qmlRegisterSingletonType(url, uri, row.versionMajor, row.versionMinor, row.typeName);
        } else {
            qmlRegisterType(url, uri, row.versionMajor, row.versionMinor, row.typeName);
        }
    }
}

}  // namespace nuvex::orvo::client::qmlframe
