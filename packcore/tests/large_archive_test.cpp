// Archives past the classic limits, made cheaply: offsets above 4 GiB in
// sparse files, and more than 65535 entries of a few bytes each.
#include "support.h"

#include "packcore/unzipper.h"
#include "packcore/zip_error.h"
#include "packcore/zipper.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace nuvex::orvo::zip {
namespace {

namespace fs = std::filesystem;
using orvo::testing::runPeer;
using test::Entry;
using test::runPython;
using testing::ThrowsError;

#define EXPECT_TOOL_OK(result) \
    EXPECT_EQ((result).exitCode, 0) << "stdout:\n" << (result).out << "\nstderr:\n" << (result).err

constexpr std::uint64_t kBeyond4GiB = 0x100010000ull;

// Python's count of entries (unzip and 7-Zip test their CRCs).
const char* const kPythonCount = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(len(z.infolist()))
)";

class LargeArchive : public ::testing::Test {
protected:
    void expectPeersAccept(const fs::path& archive, std::size_t entries) {
        EXPECT_TOOL_OK(runPeer({"unzip", "-t", "-q", archive.string()}));
        const auto tested = runPeer({"7z", "t", archive.string()});
        EXPECT_TOOL_OK(tested);
        const auto python = runPython(kPythonCount, {archive.string()});
        EXPECT_TOOL_OK(python);
        EXPECT_EQ(python.out, std::to_string(entries) + "\n");
    }
    testing::TempDir dir_;
};

// 4 GiB and more of zeros, delivered without memory or disk.
class Zeros : public std::streambuf {
public:
    explicit Zeros(std::uint64_t size) : left_(size) {}

protected:
    int_type underflow() override {
        if (left_ == 0) return traits_type::eof();
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, sizeof block_));
        left_ -= n;
        setg(block_, block_, block_ + n);
        return 0;
    }

private:
    std::uint64_t left_;
    char block_[1 << 16] = {};
};

// A seekable file output that leaves a hole wherever it is handed zeros, so
// that gigabytes of them take neither disk space nor much time.
class SparseFile : public std::streambuf {
public:
    explicit SparseFile(const fs::path& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
    ~SparseFile() override {
        if (ftruncate(fd_, static_cast<off_t>(end_)) != 0) ADD_FAILURE() << "ftruncate";
        ::close(fd_);
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const auto size = static_cast<std::size_t>(n);
        const bool zeros = size == 0 || (s[0] == 0 && std::memcmp(s, s + 1, size - 1) == 0);
        if (!zeros && pwrite(fd_, s, size, static_cast<off_t>(position_)) != n) return 0;
        position_ += size;
        end_ = std::max(end_, position_);
        return n;
    }
    int_type overflow(int_type c) override {
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        if (dir != std::ios_base::cur || off != 0) return pos_type(off_type(-1));
        return pos_type(static_cast<off_type>(position_));
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        position_ = static_cast<std::uint64_t>(static_cast<off_type>(pos));
        return pos;
    }

private:
    int fd_;
    std::uint64_t position_ = 0;
    std::uint64_t end_ = 0;
};

// A first entry of 4 GiB and 64 KiB of zeros puts the next entries above 4 GiB.
TEST_F(LargeArchive, OursBeyond4GiBIsReadByEveryone) {
    const fs::path path = dir_ / "far.zip";
    const std::string text = test::sampleText(100000);
    {
        SparseFile file(path);
        std::ostream out(&file);
        Zipper zipper(out, ZipType::Zip64, true);
        Zeros zeros(kBeyond4GiB);
        std::istream hole(&zeros);
        std::istringstream a(text), b("beta");
        zipper.addFile("zeros.bin", hole, false, true);
        zipper.addFile("a.txt", a, true, true);
        zipper.addFile("b.txt", b, false, true);
        zipper.finish();
    }
    ASSERT_GT(fs::file_size(path), kBeyond4GiB);
    Unzipper unzipper(path, CyrillicEncoding::Oem);
    EXPECT_EQ(test::readEntry(unzipper, u"a.txt"), text);
    EXPECT_EQ(test::readEntry(unzipper, u"b.txt"), "beta");

    // The peers read the entries beyond the limit (a CRC test of the
    // zeros would only cost time).
    EXPECT_EQ(runPeer({"unzip", "-p", path.string(), "a.txt"}).out, text);
    EXPECT_EQ(runPeer({"7z", "e", "-so", path.string(), "b.txt"}).out, "beta");
    const auto listed = runPeer({"7z", "l", "-slt", "-ba", path.string()});
    EXPECT_NE(listed.out.find("Size = " + std::to_string(kBeyond4GiB)), std::string::npos) << listed.out;
    test::writeFile(dir_ / "a.txt", text);
    const auto python = runPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(z.getinfo('zeros.bin').file_size, z.read('a.txt') == open(sys.argv[2], 'rb').read(), z.read('b.txt'))
)",
                                  {path.string(), (dir_ / "a.txt").string()});
    EXPECT_TOOL_OK(python);
    EXPECT_EQ(python.out, std::to_string(kBeyond4GiB) + " True b'beta'\n");
}

// Python writes only the saturated values into the ZIP64 field: here the
// local header offset alone, in an archive that starts 5 GiB into a sparse
// file (as behind a self-extractor's stub).
TEST_F(LargeArchive, PythonsBeyond4GiBIsRead) {
    const fs::path path = dir_ / "python.zip";
    EXPECT_TOOL_OK(runPython(R"(
import sys, zipfile
with open(sys.argv[1], 'wb') as f:
    f.seek(int(sys.argv[2]))
    with zipfile.ZipFile(f, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('a.txt', 'alpha' * 1000)
        z.writestr('b.txt', 'beta')
)",
                             {path.string(), std::to_string(5ull << 30)}));
    Unzipper unzipper(path, CyrillicEncoding::Oem);
    EXPECT_EQ(unzipper.getFileNames(), (std::set<std::u16string>{u"a.txt", u"b.txt"}));
    std::string alpha;
    for (int i = 0; i < 1000; ++i) alpha += "alpha";
    EXPECT_EQ(test::readEntry(unzipper, u"a.txt"), alpha);
    EXPECT_EQ(test::readEntry(unzipper, u"b.txt"), "beta");
}

std::vector<Entry> tinyEntries(std::size_t count) {
    std::vector<Entry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Entry entry{"f", std::to_string(i), false};
        entry.name += entry.content;
        entries.push_back(std::move(entry));
    }
    return entries;
}

constexpr std::size_t kManyEntries = 66000;

// Ours keep the count in the ZIP64 end record and 0xFFFF in the end record.
TEST_F(LargeArchive, OursWithMoreThan65535EntriesIsReadByEveryone) {
    const fs::path ours = dir_ / "ours.zip";
    test::writeFile(ours, test::makeArchive(tinyEntries(kManyEntries), ZipType::Zip64));
    Unzipper unzipper(ours, CyrillicEncoding::Oem);
    EXPECT_EQ(unzipper.getFileNames().size(), kManyEntries);
    EXPECT_EQ(test::readEntry(unzipper, u"f65999"), "65999");
    expectPeersAccept(ours, kManyEntries);

    // Archives that keep the low 16 bits of the count there are read alike.
    std::string cut = test::readFile(ours);
    test::put16(cut, test::endRecordAt(cut) + 8, kManyEntries & 0xFFFF);
    test::put16(cut, test::endRecordAt(cut) + 10, kManyEntries & 0xFFFF);
    std::istringstream in(cut);
    EXPECT_EQ(Unzipper(in, CyrillicEncoding::Oem).getFileNames().size(), kManyEntries);
}

// Python's have 0xFFFF in the end record and a plain central directory
// offset: only the saturated count leads to the ZIP64 records.
TEST_F(LargeArchive, PythonsWithMoreThan65535EntriesIsRead) {
    const fs::path python = dir_ / "python.zip";
    EXPECT_TOOL_OK(runPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(int(sys.argv[2])):
        z.writestr('p%d' % i, str(i))
)",
                             {python.string(), std::to_string(kManyEntries)}));
    Unzipper fromPython(python, CyrillicEncoding::Oem);
    EXPECT_EQ(fromPython.getFileNames().size(), kManyEntries);
    EXPECT_EQ(test::readEntry(fromPython, u"p65536"), "65536");
}

TEST_F(LargeArchive, PlainArchivesStopAt65535Entries) {
    const fs::path path = dir_ / "plain.zip";
    {
        std::ofstream out(path, std::ios::binary);
        Zipper zipper(out, ZipType::Zip, true);
        for (const auto& entry : tinyEntries(0xFFFF)) {
            std::istringstream in(entry.content);
            zipper.addFile(entry.name, in, false, true);
        }
        std::istringstream one("more");
        EXPECT_THAT([&] { zipper.addFile("more", one, false, true); },
                    ThrowsError(errorCategory(), Error::ArchiveTooBig));
        zipper.finish();
    }
    expectPeersAccept(path, 0xFFFF);
}

TEST_F(LargeArchive, PlainArchivesRefuseAnEntryOf4GiB) {
    std::ofstream null("/dev/null", std::ios::binary);
    Zipper zipper(null, ZipType::Zip, false);
    Zeros zeros(0xFFFFFFFFull);
    std::istream in(&zeros);
    EXPECT_THAT([&] { zipper.addFile("big", in, false, true); },
                ThrowsError(errorCategory(), Error::FileTooBig));
}

}  // namespace
}  // namespace nuvex::orvo::zip
