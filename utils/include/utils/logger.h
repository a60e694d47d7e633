// The process log: one rotating text file written through Boost.Log's global
// core, which every ORVO_LOG / ORVO_LOG_PLAIN statement (utils/log.h) feeds.
//
//   Logger logger;
//   logger.init(workFolder, "log");   // log_00000.txt, log_00001.txt, ...
//
// Each line reads "14.12.2026 13:45:07 <info> starting ...". A file is closed
// when the next record would bring it to 10 MiB and at every local midnight;
// closed files move into `dir`/"logs", where the oldest are deleted once the
// stored files exceed 2000 MiB or 1000 files. Numbering goes on past the
// highest number stored there, so restarts never reuse a file name.
//
// Control characters of a record are written escaped ("\x1b"; with
// Limits::escapeLineBreaks line breaks too, "\n", so that no text, whoever
// chose it, can begin a record of its own), and a message longer than 16 KiB
// is cut, with its full size said, so that no record outgrows a file (the
// file back end would rotate on it without end).
//
// A Logger owns the one sink it installed; copies share it. Destroying the
// last copy leaves the sink registered with the core until the process ends.
// The core is process-wide: every record reaches the sinks of every Logger.
// Any thread may log; init and removeSink are called by the owner only, never
// concurrently on one Logger.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace nuvex::orvo {

class Logger {
public:
    // The service always runs with these; tests shrink them.
    struct Limits {
        std::uintmax_t rotationSize = 10 * 1024 * 1024;
        std::uintmax_t storageSize = 2000ull * 1024 * 1024;
        // Small files count too: every start and every midnight makes one.
        std::uintmax_t storageFiles = 1000;
        // Never more than half the rotation size.
        std::size_t messageSize = 16 * 1024;
        // Line breaks inside a message written as "\n" too: for a log that
        // records what callers chose, where a line break would forge a
        // record. Programs whose records span lines on purpose leave it off.
        bool escapeLineBreaks = false;
    };

    Logger();
    ~Logger();
    Logger(const Logger&) = default;
    Logger& operator=(const Logger&) = default;

    // Replaces this Logger's sink (if any) by a file sink in `dir` whose files
    // are named `name` + "_" + five-digit counter + ".txt". Makes `dir` and
    // its "logs" folder; a folder that cannot be made, or in which no file
    // can be made, throws std::filesystem::filesystem_error with the system's
    // reason (or the library's error) from here. A record that cannot be
    // written later is lost; the first such failure is said on stderr.
    void init(const std::filesystem::path& dir, const std::filesystem::path& name);
    void init(const std::filesystem::path& dir, const std::filesystem::path& name, const Limits& limits);

    // Removes this Logger's sink from the core; its open file is closed and
    // collected. Without a sink nothing happens.
    void removeSink();
    bool hasSink() const;

private:
    struct Pimpl;
    std::shared_ptr<Pimpl> pimpl_;
};

}  // namespace nuvex::orvo
