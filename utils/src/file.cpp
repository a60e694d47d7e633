#include "utils/file.h"

#include "utils/exception.h"

#include <boost/exception/errinfo_file_name.hpp>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace nuvex::orvo {

std::vector<char> readFile(const std::filesystem::path& path) {
    std::vector<char> bytes;
    std::ifstream in(path, std::ios::binary);
    // A folder opens like a file here; reading it is what fails.
    bool ok = static_cast<bool>(in) && !std::filesystem::is_directory(path);
    if (ok) {
        // Sized once for what the file holds now (it may still grow or
        // shrink while read): growing by doubling left up to half again of
        // a large file unused beside it.
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec) bytes.reserve(static_cast<std::size_t>(size));
        char buffer[64 * 1024];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            bytes.insert(bytes.end(), buffer, buffer + in.gcount());
            if (in.eof()) break;
        }
        ok = !in.bad();
    }
    if (!ok) {
        ORVO_THROW(Exception(std::make_error_code(std::io_errc::stream))
                   << SpecificErrorMessage(path.string()) << boost::errinfo_file_name(path.string()));
    }
    return bytes;
}

bool makePrivate(int fd, bool folder) {
    // The entries of others go with the access ACL; the mode is the rest.
    if (::fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && errno != EOPNOTSUPP)
        return false;
    return ::fchmod(fd, folder ? 0700 : 0600) == 0;
}

void replacePrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    const auto temp = std::filesystem::path(path.string() + ".tmp");
    const auto fail = [&](const char* what, int error) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        ORVO_THROW(Exception(std::error_code(error, std::generic_category()), what)
                   << SpecificErrorMessage(temp.string()));
    };
    // What an earlier, interrupted write left goes first: the new file is
    // made here, with this call's mode, never opened through a name that
    // may lead elsewhere.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Not the caller's to remove: whatever holds the name stays.
        const int error = errno;
        ORVO_THROW(Exception(std::error_code(error, std::generic_category()), "open")
                   << SpecificErrorMessage(temp.string()));
    }
    // A default ACL of the folder gives its entries to a new file, masked
    // by the mode asked for; the mode is set again so that none is left.
    if (!makePrivate(fd, false)) {
        const int error = errno;
        ::close(fd);
        fail("fchmod", error);
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            fail("write", error);
        }
        done += static_cast<std::size_t>(n);
    }
    // The blocks of a file are allocated late: a full disk may show only here.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        fail("fsync", error);
    }
    if (::close(fd) != 0) fail("close", errno);
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) fail("rename", ec.value());
}

void createPrivateFolders(const std::filesystem::path& folder) {
    const auto fail = [&](int error) {
        ORVO_THROW(Exception(std::error_code(error, std::generic_category()), "create_directories")
                   << SpecificErrorMessage(folder.string()));
    };
    // The missing folders, from the top down.
    std::vector<std::filesystem::path> missing;
    for (auto at = folder; !at.empty(); at = at.parent_path()) {
        std::error_code ec;
        if (std::filesystem::exists(at, ec)) break;
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            fail(errno);
        }
        const int fd = ::open(it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) fail(errno);
        // Inherited from the folder above: the entries of others would be
        // given to every file made in this one.
        if (::fremovexattr(fd, "system.posix_acl_default") != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
            const int error = errno;
            ::close(fd);
            fail(error);
        }
        const bool made = makePrivate(fd, true);
        const int error = errno;
        ::close(fd);
        if (!made) fail(error);
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) fail(ec ? ec.value() : ENOTDIR);
}

}  // namespace nuvex::orvo
