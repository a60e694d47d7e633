/*
 * Builds archives in memory, reads entries back, and locates ZIP records by signature so that
 * tests can patch bytes at known offsets. Sample data comes from a seeded generator, so a test
 * sees the same bytes in every run. Failed searches and file operations throw, which ends the test
 * at the cause.
 */
#include "support.h"

#include "testing/temp_dir.h"

#include <sys/resource.h>

#include <fcntl.h>
#include <fstream>
#include <random>
#include <signal.h>
#include <stdexcept>
#include <unistd.h>

namespace nuvex::orvo::zip::test {

std::string makeArchive(const std::vector<Entry>& entries, ZipType type, bool seekable) {
    std::ostringstream out;
    {
        Zipper zipper(out, type, seekable);
        for (const auto& entry : entries) {
            std::istringstream in(entry.content);
            zipper.addFile(entry.name, in, entry.compress, entry.utf8Name);
        }
        // Must come before out.str(), as it completes the archive.
        zipper.finish();
    }
    return out.str();
}

std::string readEntry(const Unzipper& unzipper, const std::u16string& name) {
    std::ostringstream out;
    unzipper.readFileContent(name, out);
    return out.str();
}

// Searches from the back because the end record comes last. The result is the offset of its
// signature, to which callers add field offsets, such as 10 for the total entry count.
std::size_t endRecordAt(const std::string& archive) {
    const auto at = archive.rfind(std::string("PK\x05\x06", 4));
    if (at == std::string::npos) throw std::runtime_error("no end record");
    return at;
}

std::size_t centralDirectoryAt(const std::string& archive) {
    const auto at = archive.find(std::string("PK\x01\x02", 4));
    if (at == std::string::npos) throw std::runtime_error("no central directory");
    return at;
}

std::string sampleText(std::size_t size, unsigned seed) {
    static const char* const kWords[] = {"договор",         "document ",   "signature ", "подпись ",
                                         "2024-01-01 ",     "<Item id=\"", "\"/>\n",     "заявление ",
                                         "ИНН 7701234567 ", "\n"};
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) text += kWords[random() % std::size(kWords)];
    // The loop overshoots by less than one word, and this cuts the excess. The cut may fall inside
    // a two-byte Cyrillic letter, so treat the result as bytes.
    text.resize(size);
    return text;
}

std::string sampleBinary(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    previousSoft_ = limit.rlim_cur;
    // Without this the kernel ends the process instead of failing the write.
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes, since an unprivileged process could not raise a lowered hard
    // limit again. It applies to the whole process.
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previousSoft_;
    setrlimit(RLIMIT_FSIZE, &limit);
    // Comes after the limit is restored, so that the old handler is not in force while the low
    // limit still holds.
    signal(SIGXFSZ, previousHandler_);
}

orvo::testing::PeerResult runPython(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> command{"python3", "-c", script};
    command.insert(command.end(), args.begin(), args.end());
    return orvo::testing::runPeer(command);
}

}  // namespace nuvex::orvo::zip::test
