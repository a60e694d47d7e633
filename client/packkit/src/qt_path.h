// A path from QML as the file system takes it: the ZIP reader and writer
// both open files by it.
#pragma once

#include <QString>
#include <filesystem>

namespace nuvex::orvo::client::packkit {

// UTF-16 to the native encoding, so Cyrillic names survive.
inline std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

}  // namespace nuvex::orvo::client::packkit
