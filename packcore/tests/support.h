// Helpers of the ZIP tests: archives built in memory, raw record access, and
// the real tools (Info-ZIP, 7-Zip, Python) run as child processes.
#pragma once

#include "packcore/unzipper.h"
#include "packcore/zipper.h"
#include "testing/peer.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace nuvex::orvo::zip::test {

struct Entry {
    std::string name;
    std::string content;
    bool compress = true;
    bool utf8Name = true;
};

// The bytes of an archive holding `entries`, written by Zipper.
std::string makeArchive(const std::vector<Entry>& entries, ZipType type = ZipType::Zip, bool seekable = true);

// The content of one entry, read by readFileContent.
std::string readEntry(const Unzipper& unzipper, const std::u16string& name);

// Little-endian fields of raw archive bytes.
inline std::uint32_t get32(const std::string& bytes, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}
inline std::uint16_t get16(const std::string& bytes, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
}
inline void put32(std::string& bytes, std::size_t at, std::uint32_t v) {
    std::memcpy(bytes.data() + at, &v, 4);
}
inline void put16(std::string& bytes, std::size_t at, std::uint16_t v) {
    std::memcpy(bytes.data() + at, &v, 2);
}

// Position of the last end-of-central-directory record.
std::size_t endRecordAt(const std::string& archive);
// Position of the first central directory header.
std::size_t centralDirectoryAt(const std::string& archive);

// Deterministic bytes that deflate about as well as ordinary documents.
std::string sampleText(std::size_t size, unsigned seed = 1);
// Deterministic bytes that do not deflate at all.
std::string sampleBinary(std::size_t size, unsigned seed = 1);

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

// While it lives, files of this process cannot grow past `bytes`: a write
// beyond fails with EFBIG, as a full disk fails with ENOSPC.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t previousSoft_;
    void (*previousHandler_)(int);
};

// Runs `python3 -c script args...`.
orvo::testing::PeerResult runPython(const std::string& script, const std::vector<std::string>& args);

}  // namespace nuvex::orvo::zip::test
