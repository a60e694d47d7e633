#include "workflow/file_actions.h"

#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/url.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <ios>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace nuvex::orvo::workflow::files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void invalidArgument(const std::string& detail) {
    ORVO_THROW(Exception(make_error_code(Error::InvalidArgumentValue)) << SpecificErrorMessage(detail));
}

[[noreturn]] void streamFailure(const std::string& what, const fs::path& path, int error) {
    throw std::ios_base::failure(what + ": " + path.string(), std::error_code(error, std::system_category()));
}

// A name beside `target` that nothing else uses, hidden from listings.
fs::path temporaryBeside(const fs::path& target) {
    thread_local boost::uuids::random_generator random;
    return target.parent_path() / ("." + target.filename().string() + "." + to_string(random()) + ".tmp");
}

// Closes the descriptor and removes the temporary file unless released.
class TemporaryFile {
public:
    explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const fs::path& path() const { return path_; }
    int fd() const { return fd_; }
    void setFd(int fd) { fd_ = fd; }
    void close() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) streamFailure("cannot close", path_, errno);
    }
    void release() { path_.clear(); }

private:
    fs::path path_;
    int fd_ = -1;
};

void writeAll(int fd, const char* data, std::size_t size, const fs::path& path) {
    while (size > 0) {
        const auto written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            streamFailure("cannot write", path, errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Completes a temporary file: its data on the disk, then the rename over
// `target`, after which the temporary name is gone.
void commit(TemporaryFile& file, const fs::path& target) {
    if (::fsync(file.fd()) != 0) streamFailure("cannot flush", file.path(), errno);
    file.close();
    fs::rename(file.path(), target);
    file.release();
}

}  // namespace

fs::path configRelative(const fs::path& folder, const std::string& text) {
    if (folder.empty()) invalidArgument("no configuration folder");
    std::string portable = text;
    std::replace(portable.begin(), portable.end(), '\\', '/');
    const fs::path relative(portable);
    // A drive ("C:") is as absolute as a root, in definitions written for Windows.
    const bool drive =
        portable.size() >= 2 && portable[1] == ':' && std::isalpha(static_cast<unsigned char>(portable[0]));
    if (relative.has_root_path() || drive) invalidArgument("path outside the configuration folder: " + text);
    const fs::path normal = relative.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..")
        invalidArgument("path outside the configuration folder: " + text);
    fs::path result = folder;
    result /= relative;
    return result;
}

fs::path absolute(const std::string& text) {
    if (text.empty()) return {};
    return fs::absolute(fs::path(text)).lexically_normal();
}

void replaceFile(const fs::path& path, bool createFolders, const std::function<void(int fd)>& write) {
    // Through a link the file it names gets the content, as writing into it would.
    const fs::path target = fs::is_symlink(path) ? fs::weakly_canonical(path) : path;
    const fs::path parent = target.parent_path();
    if (createFolders && !parent.empty() && !fs::exists(parent)) fs::create_directories(parent);

    mode_t mode = 0666;
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (replacing) mode = existing.st_mode & 07777;

    TemporaryFile file(temporaryBeside(target));
    file.setFd(::open(file.path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : mode));
    if (file.fd() < 0) {
        const int error = errno;
        file.release();
        streamFailure("cannot open for writing", target, error);
    }
    if (replacing && ::fchmod(file.fd(), mode) != 0) streamFailure("cannot set permissions", target, errno);
    write(file.fd());
    commit(file, target);
}

void createFile(const fs::path& path, const std::vector<char>& content) {
    replaceFile(path, true, [&](int fd) { writeAll(fd, content.data(), content.size(), path); });
}

void moveFile(const std::string& source, const std::string& dest) {
    const fs::path from(source);
    fs::path target(dest);
    if (fs::is_directory(target)) target /= from.filename();

    std::error_code ec;
    fs::rename(from, target, ec);
    if (!ec) return;
    if (ec != std::errc::cross_device_link || fs::is_directory(from))
        throw fs::filesystem_error("rename", from, target, ec);

    // Another file system: the target appears whole or not at all, and the
    // source goes only once the target is safe.
    TemporaryFile file(temporaryBeside(target));
    fs::copy_file(from, file.path());
    file.setFd(::open(file.path().c_str(), O_WRONLY | O_CLOEXEC));
    if (file.fd() < 0)
        throw fs::filesystem_error("copy_file", from, file.path(), {errno, std::system_category()});
    commit(file, target);
    fs::remove(from);
}

std::string fullFileUrl(const std::string& ftpUrl, const std::string& uuid, const std::string& fileName) {
    std::string url = ftpUrl;
    if (!uuid.empty()) url += "/" + urlEncode(uuid);
    if (!fileName.empty()) {
        std::string_view name = fileName;
        if (name.front() == '/') name.remove_prefix(1);
        url += "/" + urlEncode(name);
    }
    return url;
}

const action::FileInfo& record(const std::shared_ptr<action::FileInfo>& file) {
    if (!file) invalidArgument("no file");
    return *file;
}

}  // namespace nuvex::orvo::workflow::files
