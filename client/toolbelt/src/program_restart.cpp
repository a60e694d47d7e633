#include "toolbelt/program_restart.h"

#include <sys/stat.h>

#include <QLoggingCategory>
#include <QProcess>
#include <QString>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace nuvex::orvo::client {

namespace {

Q_LOGGING_CATEGORY(lcRestart, "orvo.toolbelt.restart")

// The program file as it was when the process started.
struct ProgramFile {
    QString path;
    bool known = false;
};

const ProgramFile& programFile() {
    static const ProgramFile file = [] {
        ProgramFile f;
        std::error_code ec;
        const auto resolved = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            f.path = QString::fromStdString(resolved.string());
            f.known = true;
        }
        return f;
    }();
    return file;
}

// Resolved when the plug-in loads, which is at the program's start.
[[maybe_unused]] const ProgramFile& kProgramAtStart = programFile();

}  // namespace

bool restartRunningProgram() {
    // One new copy per process, whichever part of the program asks first:
    // the offer after a failed call and the return to the sign-in may both
    // ask as the program ends.
    static std::mutex mutex;
    static bool started = false;
    const std::lock_guard lock(mutex);
    if (started) {
        qCInfo(lcRestart) << "the program is already being started again";
        return true;
    }
    const auto& program = programFile();
    if (!program.known) return false;
    struct stat onDisk {};
    struct stat running {};
    if (::stat(program.path.toLocal8Bit().constData(), &onDisk) != 0 ||
        ::stat("/proc/self/exe", &running) != 0)
        return false;
    if (onDisk.st_dev != running.st_dev || onDisk.st_ino != running.st_ino) {
        qCWarning(lcRestart).noquote()
            << "the program file" << program.path << "was replaced since the start; not restarting it";
        return false;
    }
    started = QProcess::startDetached(program.path, {}, QString());
    return started;
}

}  // namespace nuvex::orvo::client
