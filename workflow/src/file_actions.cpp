/*
 * Resolves file names given by workflow definitions, and reads, replaces and moves files through a
 * UserFiles object that acts for one user. When that object refuses, the reason goes to the log
 * and the caller gets an exception with a more general error. createFile writes through
 * replaceFile, and readerFor wraps readFile for the XML layer, turning its exceptions into an
 * empty result. The path and URL helpers only compute names and open nothing.
 */
#include "workflow/file_actions.h"

#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/log.h"
#include "utils/log_text.h"
#include "utils/url.h"

#include <boost/exception/errinfo_file_name.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <ios>
#include <system_error>
#include <unistd.h>

namespace nuvex::orvo::workflow::files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void invalidArgument(const std::string& detail) {
    ORVO_THROW(Exception(make_error_code(Error::InvalidArgumentValue)) << SpecificErrorMessage(detail));
}

[[noreturn]] void streamFailure(const std::string& what, const fs::path& path, int error) {
    throw std::ios_base::failure(what + ": " + path.string(), std::error_code(error, std::system_category()));
}

// Owns one descriptor.
class OwnedFd {
public:
    // The descriptor must be open, since the destructor closes it without a test; readFile rules
    // out a negative one first.
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() { ::close(fd_); }
    // A copy would close the same number twice, and by then it might belong to another file.
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

void writeAll(int fd, const char* data, std::size_t size, const fs::path& path) {
    // write may take fewer bytes than offered: if 4 of 10 are accepted, the next round offers the
    // remaining 6. Empty content makes no call at all.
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

}  // namespace

fs::path configRelative(const fs::path& folder, const std::string& text) {
    if (folder.empty()) invalidArgument("no configuration folder");
    std::string portable = text;
    // On POSIX a backslash is an ordinary character, so without this step "..\x" would be one file
    // name and pass the ".." test below.
    std::replace(portable.begin(), portable.end(), '\\', '/');
    const fs::path relative(portable);
    // A drive ("C:") is as absolute as a root, in definitions written for Windows.
    const bool drive =
        portable.size() >= 2 && portable[1] == ':' && std::isalpha(static_cast<unsigned char>(portable[0]));
    if (relative.has_root_path() || drive) invalidArgument("path outside the configuration folder: " + text);
    // After normalizing, a leading ".." remains only if the path climbs above its start: "a/../b"
    // becomes "b" and passes, "a/../../b" becomes "../b" and is refused.
    const fs::path normal = relative.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..")
        invalidArgument("path outside the configuration folder: " + text);
    fs::path result = folder;
    result /= relative;
    return result;
}

fs::path absolute(const std::string& text) {
    // Empty stays empty, so the caller can still tell that no path was given; relative names
    // resolve against the process's current folder.
    if (text.empty()) return {};
    return fs::absolute(fs::path(text)).lexically_normal();
}

std::vector<char> readFile(const UserFiles& files, const fs::path& path) {
    const auto opened = files.open(path.string());
    if (opened.fd < 0) {
        ORVO_LOG(warning) << "\"" << shown(path.string()) << "\" is not read for " << files.user().uid << ": "
                          << opened.refusal;
        // Missing and not the user's look the same to the definition.
        ORVO_THROW(Exception(std::make_error_code(std::io_errc::stream))
                   << SpecificErrorMessage(path.string()) << boost::errinfo_file_name(path.string()));
    }
    const OwnedFd file(opened.fd);
    std::vector<char> bytes;
    char block[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.get(), block, sizeof block);
        // A signal can interrupt the read before any data arrives; that is no failure, so it is
        // tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            ORVO_THROW(Exception(std::make_error_code(std::io_errc::stream))
                       << SpecificErrorMessage(path.string()) << boost::errinfo_file_name(path.string()));
        // Zero bytes mean end of file, so an empty file gives an empty vector and not an error.
        if (got == 0) break;
        bytes.insert(bytes.end(), block, block + got);
    }
    return bytes;
}

xml::FileReader readerFor(const std::shared_ptr<const UserFiles>& files) {
    // The lambda holds its own shared_ptr, so the reader may outlive the caller's.
    return [files](const fs::path& path) -> std::optional<std::vector<char>> {
        try {
            return readFile(*files, path);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
}

void replaceFile(const UserFiles& files, const fs::path& path, bool createFolders,
                 const std::function<void(int fd)>& write) {
    // An empty string means success; anything else is the reason for the refusal.
    const std::string refusal = files.replace(path.string(), createFolders, write);
    if (refusal.empty()) return;
    ORVO_LOG(warning) << "\"" << shown(path.string()) << "\" is not written for " << files.user().uid << ": "
                      << refusal;
    // This is a "starts with" test: a folder that could not be created is told apart only by the
    // prefix of the refusal text, so that prefix must stay first.
    if (createFolders && refusal.rfind(platform::localuser::kFolderRefusal, 0) == 0)
        throw fs::filesystem_error("create_directories", path.parent_path(),
                                   std::make_error_code(std::errc::permission_denied));
    // EACCES is reported whatever the refusal was; the actual reason is in the log line above.
    streamFailure("cannot open for writing", path, EACCES);
}

void createFile(const UserFiles& files, const fs::path& path, const std::vector<char>& content) {
    replaceFile(files, path, true, [&](int fd) { writeAll(fd, content.data(), content.size(), path); });
}

void moveFile(const UserFiles& files, const std::string& source, const std::string& dest) {
    const std::string refusal = files.move(source, dest);
    if (refusal.empty()) return;
    ORVO_LOG(warning) << "\"" << shown(source) << "\" is not moved to \"" << shown(dest) << "\" for "
                      << files.user().uid << ": " << refusal;
    throw fs::filesystem_error("rename", fs::path(source), fs::path(dest),
                               std::make_error_code(std::errc::permission_denied));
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

// The reference points into the caller's object and is valid only while a shared_ptr to it is
// held.
const action::FileInfo& record(const std::shared_ptr<action::FileInfo>& file) {
    if (!file) invalidArgument("no file");
    return *file;
}

}  // namespace nuvex::orvo::workflow::files
