// Archives made to mislead the reader: sizes that reach into the central
// directory, entries that share their data to multiply it, and archives
// behind a prefix, which must read like the archive without it, with every
// bound kept.
#include "support.h"

#include "packcore/unzipper.h"
#include "packcore/zip_error.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"
#include "utils/exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <zlib.h>

namespace nuvex::orvo::zip {
namespace {

using test::get16;
using test::get32;
using test::put16;
using test::put32;
using testing::ThrowsError;

// Counts what it is given and keeps none of it.
class CountingBuffer : public std::streambuf {
public:
    std::uint64_t count = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<std::uint64_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) ++count;
        return c;
    }
};

std::uint32_t crcOf(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A stored entry whose recorded sizes reach over the central directory, with
// the CRC of what lies there, so that only the bound tells it from content.
std::string sizeIntoTheDirectory() {
    std::string archive = test::makeArchive({{"a.txt", "alpha", false}});
    const std::size_t central = test::centralDirectoryAt(archive);
    const std::size_t dataAt = 30 + 5;
    const std::size_t reach = test::endRecordAt(archive) - dataAt;
    // The sizes as the forged content will have them, then the CRC over it.
    for (std::size_t at : {std::size_t{18}, std::size_t{22}})
        put32(archive, at, static_cast<std::uint32_t>(reach));
    for (std::size_t at : {central + 20, central + 24}) put32(archive, at, static_cast<std::uint32_t>(reach));
    const std::uint32_t crc = crcOf(archive.substr(dataAt, reach));
    put32(archive, 14, crc);
    put32(archive, central + 16, crc);
    return archive;
}

TEST(HostileArchive, EntryDataStopsAtTheCentralDirectory) {
    const std::string archive = sizeIntoTheDirectory();
    std::istringstream in(archive);
    Unzipper unzipper(in, CyrillicEncoding::Oem);
    std::ostringstream out;
    EXPECT_THAT([&] { unzipper.readFileContent(u"a.txt", out); },
                ThrowsError(errorCategory(), Error::ReadFailed));
    EXPECT_EQ(out.str(), "");
    // A deflated entry "to the stream's end" whose stream never ends stops
    // at the directory as well.
    std::string deflated = test::makeArchive({{"b.txt", test::sampleText(5000)}});
    const std::size_t central = test::centralDirectoryAt(deflated);
    const std::size_t data = 30 + 5;
    // Empty stored blocks, none of them the last, up to the directory.
    std::string blocks;
    while (blocks.size() + 5 <= central - data) blocks += std::string("\0\0\0\xff\xff", 5);
    blocks.append(central - data - blocks.size(), '\0');
    deflated.replace(data, central - data, blocks);
    put32(deflated, central + 20, 0);
    std::istringstream deflatedIn(deflated);
    Unzipper deflatedUnzipper(deflatedIn, CyrillicEncoding::Oem);
    EXPECT_THAT([&] { test::readEntry(deflatedUnzipper, u"b.txt"); },
                ThrowsError(errorCategory(), Error::ReadFailed));
}

// An entry whose headers both say one megabyte and whose data inflates to
// 99: the reader stops once the content passes the recorded size, long
// before the archive-wide bound.
TEST(HostileArchive, ContentStopsAtItsRecordedSize) {
    constexpr std::uint32_t kSaid = 1u << 20;
    std::string archive = test::makeArchive({{"z", std::string(99u << 20, '\0')}});
    const std::size_t central = test::centralDirectoryAt(archive);
    put32(archive, 22, kSaid);
    put32(archive, central + 24, kSaid);
    std::istringstream in(archive);
    Unzipper unzipper(in, CyrillicEncoding::Oem);
    CountingBuffer sink;
    std::ostream out(&sink);
    try {
        unzipper.readFileContent(u"z", out);
        ADD_FAILURE() << "read";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), make_error_code(Error::InvalidFormat));
        ASSERT_NE(specificErrorMessage(e), nullptr);
        EXPECT_THAT(*specificErrorMessage(e), ::testing::HasSubstr("z: the content grows past"));
    }
    EXPECT_LE(sink.count, kSaid);
}

// `count` directory entries that all name the same local header of one
// deflated megabyte of zeros.
std::string overlapping(int count) {
    const std::string one = test::makeArchive({{"z", std::string(1000000, '\0')}});
    const std::size_t central = test::centralDirectoryAt(one);
    const std::size_t end = test::endRecordAt(one);
    const std::string record = one.substr(central, end - central);
    std::string directory;
    for (int i = 0; i < count; ++i) {
        std::string copy = record;
        copy[46] = static_cast<char>('a' + i % 26);  // the one-letter name
        directory += copy;
    }
    std::string archive = one.substr(0, central) + directory + one.substr(end);
    const std::size_t newEnd = test::endRecordAt(archive);
    put16(archive, newEnd + 8, static_cast<std::uint16_t>(count));
    put16(archive, newEnd + 10, static_cast<std::uint16_t>(count));
    put32(archive, newEnd + 12, static_cast<std::uint32_t>(directory.size()));
    return archive;
}

TEST(HostileArchive, OutputIsBoundedSoABombEndsWithAnError) {
    // 2000 entries of one megabyte each from an archive of about 100 KB.
    const std::string bomb = overlapping(2000);
    ASSERT_LT(bomb.size(), 200000u);
    std::istringstream in(bomb);
    Unzipper unzipper(in, CyrillicEncoding::Oem);
    CountingBuffer sink;
    std::ostream out(&sink);
    int read = 0;
    try {
        for (int i = 0; i < 2000; ++i) {
            unzipper.readFileContent(std::u16string(1, static_cast<char16_t>(u'a' + i % 26)), out);
            ++read;
        }
        ADD_FAILURE() << "all read";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), make_error_code(Error::FileTooBig));
        ASSERT_NE(specificErrorMessage(e), nullptr);
        EXPECT_THAT(*specificErrorMessage(e), ::testing::HasSubstr("uncompressed output beyond"));
    }
    // 100 times the archive's size, not a byte more.
    EXPECT_LE(sink.count, 100 * bomb.size());
    EXPECT_GE(read, 5);

    // Info-ZIP refuses the same archive.
    testing::TempDir dir;
    test::writeFile(dir / "bomb.zip", bomb);
    const auto tested = orvo::testing::runPeer({"unzip", "-t", "-q", (dir / "bomb.zip").string()});
    EXPECT_NE(tested.exitCode, 0) << tested.out << tested.err;
}

TEST(HostileArchive, LimitsAreTheCallersToSet) {
    const std::string zeros = test::makeArchive({{"z", std::string(1000000, '\0')}});
    const struct {
        UnzipLimits limits;
        bool fits;
    } rows[] = {
        {{}, true},  // the 1 MiB floor for small archives
        {{10, 1ull << 30}, true},
        {{1000, 999999}, false},
        {{1000, 1000000}, true},
    };
    for (const auto& row : rows) {
        std::istringstream in(zeros);
        Unzipper unzipper(in, CyrillicEncoding::Oem, row.limits);
        if (row.fits) {
            EXPECT_EQ(test::readEntry(unzipper, u"z").size(), 1000000u);
        } else {
            EXPECT_THAT([&] { test::readEntry(unzipper, u"z"); },
                        ThrowsError(errorCategory(), Error::FileTooBig));
        }
    }
    // Two megabytes of zeros in a few kilobytes: past 100 times and past the
    // floor.
    const std::string more = test::makeArchive({{"z", std::string(2000000, '\0')}});
    std::istringstream in(more);
    Unzipper unzipper(in, CyrillicEncoding::Oem);
    EXPECT_THAT([&] { test::readEntry(unzipper, u"z"); }, ThrowsError(errorCategory(), Error::FileTooBig));
}

// The layout of a self-extracting archive: a program before the archive,
// whose offsets count from the archive's own first byte.
std::string behindAPrefix(const std::string& archive) {
    std::string stub = "MZ" + test::sampleBinary(4094, 3);
    return stub + archive;
}

TEST(HostileArchive, PrefixedArchiveReadsLikeTheOriginal) {
    const std::string text = test::sampleText(30000);
    for (ZipType type : {ZipType::Zip, ZipType::Zip64}) {
        SCOPED_TRACE(type == ZipType::Zip ? "zip" : "zip64");
        const std::string original =
            test::makeArchive({{"папка/a.txt", text}, {"b.bin", "beta", false}, {"c/", ""}}, type);
        const std::string prefixed = behindAPrefix(original);
        std::istringstream originalIn(original), prefixedIn(prefixed);
        Unzipper a(originalIn, CyrillicEncoding::Oem), b(prefixedIn, CyrillicEncoding::Oem);
        EXPECT_EQ(b.getFileNames(), a.getFileNames());
        for (const auto& name : a.getFileNames())
            EXPECT_EQ(test::readEntry(b, name), test::readEntry(a, name));

        testing::TempDir dir;
        test::writeFile(dir / "prefixed.zip", prefixed);
        Unzipper fromFile(dir / "prefixed.zip", CyrillicEncoding::Oem);
        EXPECT_EQ(test::readEntry(fromFile, u"папка/a.txt"), text);
        fromFile.unzipToPath(dir / "out");
        EXPECT_EQ(test::readFile(dir / "out" / "b.bin"), "beta");
        // Info-ZIP agrees: a warning for the prefix (exit code 1), no error.
        const auto tested = orvo::testing::runPeer({"unzip", "-t", (dir / "prefixed.zip").string()});
        EXPECT_LE(tested.exitCode, 1) << tested.out << tested.err;
        EXPECT_THAT(tested.out, ::testing::HasSubstr("No errors detected"));
    }
    // The bounds hold behind a prefix too.
    std::istringstream in(behindAPrefix(sizeIntoTheDirectory()));
    Unzipper unzipper(in, CyrillicEncoding::Oem);
    EXPECT_THAT([&] { test::readEntry(unzipper, u"a.txt"); },
                ThrowsError(errorCategory(), Error::ReadFailed));
}

}  // namespace
}  // namespace nuvex::orvo::zip
