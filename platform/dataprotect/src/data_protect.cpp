#include "dataprotect/data_protect.h"

#include "utils/base64.h"
#include "utils/exception.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace nuvex::orvo::platform::dataprotect {

namespace {

constexpr std::string_view kPrefix = "dp1:";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

std::mutex keyMutex;

// Wiped when it goes.
struct Key {
    std::array<unsigned char, kKeySize> bytes{};
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

[[noreturn]] void throwErrno(const char* operation, const std::filesystem::path& path) {
    ORVO_THROW(Exception(std::error_code(errno, std::system_category()),
                         std::string(operation) + " " + path.string()));
}

void readKey(int fd, const std::filesystem::path& path, Key& key) {
    struct stat st {};
    if (fstat(fd, &st) != 0) throwErrno("fstat", path);
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ORVO_THROW(Exception(std::make_error_code(std::errc::permission_denied),
                             "the machine key may be read by others: " + path.string()));
    std::size_t got = 0;
    while (got < kKeySize) {
        const ssize_t n = ::read(fd, key.bytes.data() + got, kKeySize - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno("read", path);
        if (n == 0)
            ORVO_THROW(Exception(std::make_error_code(std::errc::bad_message),
                                 "short machine key " + path.string()));
        got += static_cast<std::size_t>(n);
    }
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads the key, making it first when there is none.
void loadKey(const std::filesystem::path& path, bool create, Key& key) {
    std::lock_guard lock(keyMutex);
    Fd file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file.fd >= 0) return readKey(file.fd, path, key);
    if (errno != ENOENT || !create) throwErrno("open", path);
    if (RAND_bytes(key.bytes.data(), static_cast<int>(kKeySize)) != 1)
        ORVO_THROW(
            Exception(std::make_error_code(std::errc::io_error), "no random bytes for the machine key"));
    const std::filesystem::path temp = path.string() + ".new";
    ::unlink(temp.c_str());
    file.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file.fd < 0) throwErrno("open", temp);
    std::size_t put = 0;
    while (put < kKeySize) {
        const ssize_t n = ::write(file.fd, key.bytes.data() + put, kKeySize - put);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno("write", temp);
        put += static_cast<std::size_t>(n);
    }
    if (::fsync(file.fd) != 0) throwErrno("fsync", temp);
    // A key made meanwhile by another process wins; this one is dropped.
    if (::link(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        if (error != EEXIST) {
            errno = error;
            throwErrno("link", path);
        }
        Fd other;
        other.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (other.fd < 0) throwErrno("open", path);
        return readKey(other.fd, path, key);
    }
    ::unlink(temp.c_str());
}

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

[[noreturn]] void throwBadMessage() {
    ORVO_THROW(Exception(std::make_error_code(std::errc::bad_message), "the protected value does not open"));
}

}  // namespace

bool DataProtector::isProtected(std::string_view stored) {
    return stored.starts_with(kPrefix);
}

std::string DataProtector::protect(std::string_view plain) const {
    Key key;
    loadKey(keyFile_, true, key);
    std::vector<unsigned char> out(kNonceSize + plain.size() + kTagSize);
    if (RAND_bytes(out.data(), static_cast<int>(kNonceSize)) != 1) throwBadMessage();
    CipherContext c;
    int len = 0;
    if (c.ctx == nullptr ||
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), out.data()) != 1 ||
        EVP_EncryptUpdate(c.ctx, out.data() + kNonceSize, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, out.data() + kNonceSize + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + kNonceSize + plain.size()) !=
            1)
        ORVO_THROW(Exception(std::make_error_code(std::errc::io_error), "sealing failed"));
    std::string sealed(kPrefix);
    sealed += toBase64(out.data(), out.size());
    OPENSSL_cleanse(out.data(), out.size());
    return sealed;
}

std::string DataProtector::unprotect(std::string_view stored) const {
    if (!isProtected(stored)) return std::string(stored);
    std::vector<char> bytes;
    try {
        bytes = fromBase64(stored.substr(kPrefix.size()));
    } catch (const std::exception&) {
        throwBadMessage();
    }
    if (bytes.size() < kNonceSize + kTagSize) throwBadMessage();
    Key key;
    loadKey(keyFile_, false, key);
    const auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    const std::size_t size = bytes.size() - kNonceSize - kTagSize;
    std::string plain(size, '\0');
    CipherContext c;
    int len = 0;
    const bool ok =
        c.ctx != nullptr &&
        EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), data) == 1 &&
        EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, data + kNonceSize,
                          static_cast<int>(size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize,
                            const_cast<unsigned char*>(data + kNonceSize + size)) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        throwBadMessage();
    }
    return plain;
}

}  // namespace nuvex::orvo::platform::dataprotect
