/*
 * Supplies the generated test PKI, conversions between bytes and hex, binary file access and the
 * temporary root folder of a test. pkiPath and pkiFile go through testPki, so whichever is called
 * first may run the generating script and take much longer than later calls. generate builds
 * beside the final folder under a lock and marks the result as finished last, so that other test
 * processes either wait or find a complete folder.
 */
#include "softcsp/testing/test_pki.h"

#include "testing/peer.h"
#include "testing/tree_paths.h"

#include <sys/file.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace nuvex::orvo::softcsp::testing {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path generate() {
    const std::string script =
        orvo::testing::sourcePath("platform/softcsp/testing/make-test-pki.sh").string();
    const fs::path cache = orvo::testing::buildPath("test-pki");
    fs::create_directories(cache);
    // The folder is named by a hash of the script's text, so an edited script leads to a new
    // folder and does not reuse the old keys.
    fs::path folder = cache / std::to_string(std::hash<std::string>{}(readText(script)));
    fs::path done = folder / ".done";

    // The lock file lies in the cache folder and not in the generated one, which is removed and
    // renamed while the lock is held.
    int lock = ::open((cache / ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock the test PKI cache");
    struct Unlock {
        int fd;
        // Closing the descriptor releases the lock, also when an exception leaves the function.
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    // Has to be tested after the lock is taken: a process that waited finds the work done by the
    // one before it.
    if (fs::exists(done)) return folder;

    // A folder without the marker, or a leftover building folder, comes from a run that was
    // interrupted, so both are thrown away.
    fs::remove_all(folder);
    fs::path building = folder;
    building += ".building";
    fs::remove_all(building);
    auto result = orvo::testing::runPeer({script, building.string()}, {.mergeStderr = true});
    if (result.exitCode != 0) throw std::runtime_error("make-test-pki.sh failed:\n" + result.out);
    // Only a successful run gets the final name. Both paths have the same parent, so this is a
    // plain rename within one folder.
    fs::rename(building, folder);
    std::ofstream(done) << "ok\n";
    return folder;
}

}  // namespace

const fs::path& testPki() {
    // Runs once per process, also with several threads; if generate throws, the next call tries
    // again.
    static const fs::path folder = generate();
    return folder;
}

std::string pkiPath(std::string_view file) {
    return (testPki() / file).string();
}

std::vector<char> pkiFile(std::string_view file) {
    return readBinary(testPki() / file);
}

std::string toHex(const std::vector<char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // As unsigned char, c >> 4 stays within 0 to 15; a negative char would index outside the
    // digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::vector<char> fromHex(std::string_view hex) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a hexadecimal digit");
    };
    std::vector<char> out;
    // The first digit of a pair is the high one: "3f" gives 3 * 16 + 15 = 63.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1])));
    return out;
}

std::vector<char> readBinary(const fs::path& path) {
    std::string text = readText(path);
    return {text.begin(), text.end()};
}

void writeBinary(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The environment belongs to the whole process, so nested objects must end in reverse order, each
// putting back the value it found.
ScopedRoot::ScopedRoot() {
    if (const char* old = std::getenv("SOFTCSP_ROOT")) previous_ = old;
    ::setenv("SOFTCSP_ROOT", dir_.path().c_str(), 1);
}

ScopedRoot::~ScopedRoot() {
    // The optional tells a variable that was unset from one that was empty. This runs before dir_
    // is destroyed, so the variable is changed back while the folder's object still exists.
    if (previous_)
        ::setenv("SOFTCSP_ROOT", previous_->c_str(), 1);
    else
        ::unsetenv("SOFTCSP_ROOT");
}

}  // namespace nuvex::orvo::softcsp::testing
