/*
 * Reads whole files and writes them with an exact mode, turning write failures into exceptions
 * that name the path. An atomic write goes through a new temporary file that is flushed to disk
 * and then renamed over the target.
 */
#include "files.h"

#include "failure.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <unistd.h>

namespace nuvex::orvo::softcsp::detail {
namespace {

[[noreturn]] void failPath(const std::filesystem::path& path, int error) {
    SOFTCSP_FAIL_DETAIL(crypto_codes::kPermission, path.string() + ": " + std::strerror(error));
}

void writeAll(int fd, const std::filesystem::path& path, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The error is saved first because close may overwrite errno.
            int error = errno;
            ::close(fd);
            failPath(path, error);
        }
        // A write may take only part of the data: 4096 of 10000 bytes leaves 5904 for the next
        // round.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) failPath(path, errno);
}

void makeParent(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) failPath(path.parent_path(), ec.value());
}

}  // namespace

// An empty file gives an empty vector, while one that cannot be opened gives no value.
std::optional<std::vector<char>> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

void writeNewFile(const std::filesystem::path& path, const void* data, std::size_t size, mode_t mode) {
    makeParent(path);
    // O_EXCL makes an existing file an error, so it is not overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) failPath(path, errno);
    // The process umask must not widen or narrow what the caller asked for.
    if (::fchmod(fd, mode) != 0) {
        int error = errno;
        ::close(fd);
        failPath(path, error);
    }
    writeAll(fd, path, data, size);
}

void writeFileAtomically(const std::filesystem::path& path, const void* data, std::size_t size, mode_t mode) {
    std::random_device device;
    auto temporary = path;
    // The temporary name stays in the target's directory, because rename cannot cross file
    // systems.
    temporary += ".tmp" + std::to_string(device());
    writeNewFile(temporary, data, size, mode);
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        int error = ec.value();
        // This call overwrites ec, hence the copy of the rename error above.
        std::filesystem::remove(temporary, ec);
        failPath(path, error);
    }
}

}  // namespace nuvex::orvo::softcsp::detail
