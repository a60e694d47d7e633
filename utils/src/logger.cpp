#include "utils/logger.h"

#include "utils/file.h"
#include "utils/log_text.h"

// GCC 12 sees a bogus overlapping copy in Boost.Log's inlined date-format
// parser; nothing in this file copies strings onto themselves.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/log/attributes/named_scope.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/expressions/formatters/wrap_formatter.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/trivial.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace nuvex::orvo {

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace keywords = boost::log::keywords;
namespace expr = boost::log::expressions;

using FileSink = sinks::synchronous_sink<sinks::text_file_backend>;

namespace {

// The storage of a log folder that several processes may write (two
// programs of one person share the client's folder): a process that
// rotates finds its file already moved to the storage when the other one
// rotated first, and then has nothing to store. Other failures of the
// storage folder are reported on stderr; neither may escape the logging
// statement that rotated.
class SharedFolderCollector final : public sinks::file::collector {
public:
    explicit SharedFolderCollector(boost::shared_ptr<sinks::file::collector> inner)
        : inner_(std::move(inner)) {}

    void store_file(boost::filesystem::path const& source) override {
        boost::system::error_code ec;
        if (!boost::filesystem::exists(source, ec)) return;
        try {
            inner_->store_file(source);
        } catch (const std::exception& e) {
            if (!boost::filesystem::exists(source, ec)) return;
            std::fprintf(stderr, "log: cannot store %s: %s\n", source.c_str(), e.what());
        }
    }
    bool is_in_storage(boost::filesystem::path const& source) const override {
        return inner_->is_in_storage(source);
    }
    sinks::file::scan_result scan_for_files(sinks::file::scan_method method,
                                            boost::filesystem::path const& pattern) override {
        return inner_->scan_for_files(method, pattern);
    }

private:
    boost::shared_ptr<sinks::file::collector> inner_;
};

// Throws the reason why no file can be made in `dir` (a folder without
// write or search rights, a read-only or full file system): the back end
// opens its file only at the first record, and then says nothing of the
// reason ("Input/output error"), from inside some logging statement.
void ensureWritableFolder(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, removed at once.
        const std::filesystem::path probe = dir / (".log-probe." + std::to_string(::getpid()));
        fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) ::unlink(probe.c_str());
    }
    if (fd < 0)
        throw std::filesystem::filesystem_error("cannot make a log file", dir,
                                                std::error_code(errno, std::generic_category()));
    ::close(fd);
}

}  // namespace

struct Logger::Pimpl {
    boost::shared_ptr<FileSink> sink;
};

Logger::Logger() : pimpl_(std::make_shared<Pimpl>()) {}

Logger::~Logger() = default;

void Logger::init(const std::filesystem::path& dir, const std::filesystem::path& name) {
    init(dir, name, Limits{});
}

void Logger::init(const std::filesystem::path& dir, const std::filesystem::path& name, const Limits& limits) {
    // The previous file is collected before the new back end scans the
    // storage folder, so its number counts.
    removeSink();
    // Made here so that a folder that cannot be made fails this call rather
    // than some later logging statement; the log is the owner's alone, and
    // so is each folder made for it.
    createPrivateFolders(dir);
    createPrivateFolders(dir / "logs");
    ensureWritableFolder(dir);
    const auto core = logging::core::get();
    logging::add_common_attributes();

    std::filesystem::path pattern = dir / name;
    pattern += "_%5N.txt";
    // Appending keeps what a crashed run left in a file that was never
    // collected and whose number comes round again.
    auto backend = boost::make_shared<sinks::text_file_backend>(
        keywords::file_name = pattern.native(), keywords::rotation_size = limits.rotationSize,
        keywords::time_based_rotation = sinks::file::rotation_at_time_point(0, 0, 0),
        keywords::open_mode = std::ios_base::out | std::ios_base::app);

    auto sink = boost::make_shared<FileSink>(backend);
    // A record at least as long as a file would have the back end open new
    // files for it without end.
    const std::size_t messageSize =
        static_cast<std::size_t>(std::min<std::uintmax_t>(limits.messageSize, limits.rotationSize / 2));
    const auto message = [messageSize, lineBreaks = limits.escapeLineBreaks](
                             logging::record_view const& record, logging::formatting_ostream& out) {
        const auto text = record[expr::smessage];
        if (!text) return;
        std::string_view view = text.get();
        // The back end ends the line.
        if (view.ends_with('\n')) view.remove_suffix(1);
        out << escapedForLog(view, messageSize, lineBreaks);
    };
    sink->set_formatter(
        expr::stream << expr::format_date_time<boost::posix_time::ptime>("TimeStamp", "%d.%m.%Y %H:%M:%S")
                     << " <" << logging::trivial::severity << "> " << expr::wrap_formatter(message));
    // A file that cannot be written later (its folder taken away, a full
    // disk) costs records, never the process: the first failure is said on
    // standard error.
    sink->set_exception_handler([dir, told = std::make_shared<std::atomic<bool>>(false)] {
        try {
            throw;
        } catch (const std::exception& e) {
            if (!told->exchange(true))
                std::fprintf(stderr, "log: cannot write in %s: %s\n", dir.c_str(), e.what());
        }
    });
    pimpl_->sink = sink;

    backend->set_file_collector(boost::make_shared<SharedFolderCollector>(sinks::file::make_collector(
        keywords::target = (dir / "logs").native(), keywords::max_size = limits.storageSize,
        keywords::min_free_space = 0, keywords::max_files = limits.storageFiles)));
    // The back end opens its files with the umask's mode, and a default
    // ACL of the folder would give them to others: each file is made the
    // owner's alone as it is opened (the folders above keep others out
    // meanwhile).
    backend->set_open_handler([raw = backend.get()](std::ostream&) {
        const int fd = ::open(raw->get_current_file_name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || !makePrivate(fd, false))
            std::fprintf(stderr, "log: cannot make %s the owner's alone\n",
                         raw->get_current_file_name().c_str());
        if (fd >= 0) ::close(fd);
    });
    backend->auto_flush(true);
    backend->scan_for_files(sinks::file::scan_matching, true);

    core->add_sink(sink);
    core->add_global_attribute("Scope", logging::attributes::named_scope());
    core->set_filter(expr::has_attr(logging::trivial::severity) &&
                     logging::trivial::severity >= logging::trivial::trace);
}

void Logger::removeSink() {
    if (!pimpl_->sink) return;
    logging::core::get()->remove_sink(pimpl_->sink);
    pimpl_->sink.reset();
}

bool Logger::hasSink() const {
    return static_cast<bool>(pimpl_->sink);
}

}  // namespace nuvex::orvo
