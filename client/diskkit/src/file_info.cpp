/*
 * Parents passed to the constructors own the objects, and path() is empty when no temporary
 * directory could be made.
 */
#include "diskkit/file_info.h"

namespace nuvex::orvo::client::diskkit {

FileInfo::FileInfo(QObject* parent) : QObject(parent) {}

TemporaryDir::TemporaryDir(QObject* parent) : QObject(parent) {}

QString TemporaryDir::path() const {
    return m_dir.isValid() ? m_dir.path() : QString();
}

}  // namespace nuvex::orvo::client::diskkit
