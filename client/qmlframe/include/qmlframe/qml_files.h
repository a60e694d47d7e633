// The QML files that a plug-in turns into types of its module.
//
// A plug-in keeps one constant table of rows, one per QML file of its
// resources, and walks it in registerTypes after its native types, so that
// its QML files may use those through their own import of the module:
//
//   constexpr QmlFileRow kRows[] = {
//       {"StartupWindow", 1, 0, "Window/StartupWindow.qml", false},
//   };
//   registerQmlFiles(uri, QStringLiteral("qrc:/tarvik.nuvex.orvo.controls/qml/"), kRows);
//
// A row whose URL is not absolute is refused by Qt with its warning and
// skipped; the walk goes on with the next row. Registration happens on the
// thread that loads the module.
#pragma once

#include <QString>
#include <cstddef>

namespace nuvex::orvo::client::qmlframe {

struct QmlFileRow {
    const char* typeName;      // equals the file's base name
    int versionMajor;          // always 1
    int versionMinor;          // always 0
    const char* relativeFile;  // UTF-8, below the prefix
    bool singleton;            // the file begins with "pragma Singleton"
};

// Registers each row under `uri` at `prefix` + its relative file.
void registerQmlFiles(const char* uri, const QString& prefix, const QmlFileRow* rows, std::size_t count);

template <std::size_t N>
void registerQmlFiles(const char* uri, const QString& prefix, const QmlFileRow (&rows)[N]) {
    registerQmlFiles(uri, prefix, rows, N);
}

}  // namespace nuvex::orvo::client::qmlframe
