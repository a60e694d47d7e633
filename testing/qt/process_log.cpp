/*
 * Joins the contents of the files below the folder, subfolders included, in whatever order the
 * iterator gives them.
 */
#include "process_log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace nuvex::orvo::testing {

QString ProcessLog::text() const {
    QString all;
    QDirIterator it(folder_, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that cannot be opened adds nothing.
        if (file.open(QIODevice::ReadOnly)) all += QString::fromUtf8(file.readAll());
    }
    return all;
}

}  // namespace nuvex::orvo::testing
