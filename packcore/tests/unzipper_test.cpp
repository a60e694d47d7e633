/*
 * Checks the ZIP reader against archives that Zipper builds in memory and that the tests then
 * patch, cut or extend at known byte offsets. The reader parses the central directory in its
 * constructor and fetches entry content on request, so a directory that cannot be parsed fails at
 * construction and a bad entry fails when it is read. withDirectory and writeDirectory re-encode
 * the whole directory where patching one field is not enough, as for ZIP64 fields and split
 * volumes. The raw offsets depend on the entry names and their order, so changing an archive's
 * entries means recomputing them.
 */
#include "packcore/unzipper.h"

#include "headers.h"
#include "support.h"

#include "packcore/zip_error.h"
#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "utils/exception.h"
#include "utils/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace nuvex::orvo::zip {
namespace {

using test::Entry;
using test::get16;
using test::get32;
using test::put16;
using test::put32;
using testing::ThrowsError;

// The reader goes back to `in` when an entry is read, so the stream must outlive the returned
// object.
Unzipper open(std::istringstream& in, CyrillicEncoding encoding = CyrillicEncoding::Oem) {
    return Unzipper(in, encoding);
}

// The detail text of the zip error `action` throws.
std::string detailOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        const std::string* detail = specificErrorMessage(e);
        return detail ? *detail : "<none>";
    }
    return "<no error>";
}

// Re-encodes the central directory of a plain archive: `edit` may change every
// block; the end record is written anew after the blocks, at `directoryAt` of
// the blocks' volume, with `disk` as this disk's number.
std::string writeDirectory(const std::string& archive,
                           const std::function<void(ZipCentralDirectoryBlock&)>& edit,
                           std::uint64_t directoryAt, std::uint16_t disk = 0) {
    const std::size_t end = test::endRecordAt(archive);
    // Offset 10 of the end record holds the 16-bit total of entries, which decides how many blocks
    // the loop copies.
    const std::uint16_t count = get16(archive, end + 10);
    std::istringstream in(archive);
    in.seekg(static_cast<std::streamoff>(test::centralDirectoryAt(archive)));
    std::ostringstream out;
    for (int i = 0; i < count; ++i) {
        ZipCentralDirectoryBlock block;
        // A throw rather than an ASSERT, because fatal gtest assertions need a function that
        // returns void.
        if (!block.read(in)) throw std::runtime_error("unreadable central directory");
        edit(block);
        block.write(out);
    }
    const std::string blocks = out.str();
    ZipCentralDirectoryEndBlock record;
    // The directory and its end record share one volume, so both disk fields get `disk` and both
    // entry counts get the full `count`. The size is taken from the encoded blocks, since `edit`
    // may have lengthened them with extra fields.
    record.header().diskNumber = disk;
    record.header().centralDirectoryDisk = disk;
    record.header().entriesOnDisk = count;
    record.header().totalEntries = count;
    record.header().centralDirectorySize = static_cast<std::uint32_t>(blocks.size());
    record.header().centralDirectoryOffset = static_cast<std::uint32_t>(directoryAt);
    std::ostringstream tail;
    record.write(tail);
    return blocks + tail.str();
}

// The bytes before the directory stay as they are, so local header offsets remain valid and the
// new directory starts where the old one did, even if its blocks have grown.
std::string withDirectory(const std::string& archive,
                          const std::function<void(ZipCentralDirectoryBlock&)>& edit) {
    const std::size_t central = test::centralDirectoryAt(archive);
    return archive.substr(0, central) + writeDirectory(archive, edit, central);
}

TEST(Unzipper, DataThatIsNoArchiveIsInvalidFormat) {
    const std::string good = test::makeArchive({{"a.txt", "alpha"}, {"b.txt", "beta", false}});
    const std::size_t central = test::centralDirectoryAt(good);
    const std::size_t end = test::endRecordAt(good);
    // Patches a copy, so a row carries a single defect. `central` is the header of a.txt, the
    // first entry: 20 is its compressed size, 30 its extra length, 42 its local header offset. In
    // the end record, 10 is the total of entries and 16 the directory offset.
    auto patched = [&](std::size_t at, std::uint32_t value, int width) {
        std::string bytes = good;
        width == 4 ? put32(bytes, at, value) : put16(bytes, at, static_cast<std::uint16_t>(value));
        return bytes;
    };
    std::string noSignature = test::sampleBinary(1000, 7);
    // Pseudo-random bytes could hold the signature by chance, and the row would then test a
    // different failure.
    ASSERT_EQ(noSignature.find("PK\x05\x06"), std::string::npos);

    // A value of 0xFFFFFFFF promises that the real one stands in a ZIP64 record or field, so it is
    // an error when there is none. 0x02014b51 differs from the header signature by one bit. With a
    // total of 3, the third header would have to come from the bytes of the end record. The cut
    // record keeps 17 of its 22 bytes.
    const struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"three bytes", "PK\x05"},
        {"no end record", noSignature},
        {"end record cut short", good.substr(0, good.size() - 5)},
        {"zip64 offset without a locator", patched(end + 16, 0xFFFFFFFF, 4)},
        {"central signature damaged", patched(central, 0x02014b51, 4)},
        {"zip64 size without its field", patched(central + 20, 0xFFFFFFFF, 4)},
        {"zip64 offset without its field", patched(central + 42, 0xFFFFFFFF, 4)},
        {"more entries than blocks", patched(end + 10, 3, 2)},
        {"extra field cut short", patched(central + 30, 40, 2)},
        {"directory offset past the end", patched(end + 16, static_cast<std::uint32_t>(good.size() + 10), 4)},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(
            [&] {
                // No entry is read here: the constructor alone has to throw.
                std::istringstream in(c.bytes);
                Unzipper unzipper(in, CyrillicEncoding::Oem);
            },
            ThrowsError(errorCategory(), Error::InvalidFormat))
            << c.label;
    }
}

// The end record is searched backwards through the comment, across the
// search's block boundaries.
TEST(Unzipper, FindsTheEndRecordBehindAComment) {
    // The end record takes 22 bytes, so comments of 65513 and 65514 bytes put its start 65535 and
    // 65536 bytes before the end of the archive, just below and exactly at 64 KiB. 65535 is the
    // longest comment the 16-bit length can state.
    for (const std::size_t length : {1000u, 65513u, 65514u, 65535u}) {
        std::string archive = test::makeArchive({{"a.txt", "alpha"}});
        // The archive has no comment yet, so its last two bytes are the comment length. This has
        // to happen before the append, while archive.size() still marks the end of the record.
        put16(archive, archive.size() - 2, static_cast<std::uint16_t>(length));
        archive += test::sampleText(length, 3);
        std::istringstream in(archive);
        EXPECT_EQ(test::readEntry(open(in), u"a.txt"), "alpha") << length;
    }
}

TEST(Unzipper, DecodesNamesByFlagAndCodePage) {
    const std::string utf8 = "Договор №1.txt";
    const std::string cp866 = utf8ToCodePage(kCodePage866, utf8);
    const std::string cp1251 = utf8ToCodePage(kCodePage1251, utf8);
    // If both code pages gave the same bytes, the rows that expect a wrong decoding could not
    // hold.
    ASSERT_NE(cp866, cp1251);
    const std::u16string expected = fromUtf8(utf8);
    const auto otherValue = static_cast<CyrillicEncoding>(7);
    // With the flag set the name is UTF-8 whatever encoding the caller picks; without it the
    // chosen code page decides. The value 7 decodes like Ansi, as code page 1251. Rows with
    // `decoded` false must still open and list one name, just not the expected one.
    const struct {
        std::string raw;
        bool flag;
        CyrillicEncoding encoding;
        bool decoded;
    } cases[] = {
        {utf8, true, CyrillicEncoding::Oem, true},
        {utf8, true, CyrillicEncoding::Ansi, true},
        {cp866, false, CyrillicEncoding::Oem, true},
        {cp866, false, CyrillicEncoding::Ansi, false},
        {cp1251, false, CyrillicEncoding::Ansi, true},
        {cp1251, false, CyrillicEncoding::Oem, false},
        {cp1251, false, otherValue, true},
    };
    for (const auto& c : cases) {
        const std::string archive = test::makeArchive({{c.raw, "x", true, c.flag}});
        std::istringstream in(archive);
        // `auto` makes a copy of the set, which therefore outlives the temporary reader.
        const auto names = open(in, c.encoding).getFileNames();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(*names.begin() == expected, c.decoded)
            << toUtf8(*names.begin()) << " flag " << c.flag << " encoding " << static_cast<int>(c.encoding);
    }
}

// The directory entry "a/" is left out of the list, and the two a/b.txt entries count as one name
// that leads to the later content. Lookup is case-sensitive, and the error for a missing name
// carries that name in UTF-8.
TEST(Unzipper, ListsFileEntriesOnceAndLooksThemUpExactly) {
    const std::string archive =
        test::makeArchive({{"a/", ""}, {"a/b.txt", "first"}, {"c.txt", "c"}, {"a/b.txt", "second"}});
    std::istringstream in(archive);
    Unzipper unzipper(in, CyrillicEncoding::Oem);
    EXPECT_EQ(unzipper.getFileNames(), (std::set<std::u16string>{u"a/b.txt", u"c.txt"}));
    EXPECT_EQ(test::readEntry(unzipper, u"a/b.txt"), "second");
    EXPECT_THAT([&] { test::readEntry(unzipper, u"A/B.TXT"); },
                ThrowsError(errorCategory(), Error::FileNotFound));
    EXPECT_EQ(detailOf([&] { test::readEntry(unzipper, u"нет.txt"); }), "нет.txt");
    EXPECT_EQ(getZipFileNames(std::vector<char>(archive.begin(), archive.end())), unzipper.getFileNames());
}

TEST(Unzipper, AnEmptyStoredEntryWritesNothingAndFlushes) {
    // The buffer has no put area, so a written character arrives in overflow at once and a flush
    // arrives in sync, whose 0 means success. One flush is expected even though there is nothing
    // to write.
    struct Recorder : std::streambuf {
        int syncs = 0;
        std::string bytes;
        int sync() override { return ++syncs, 0; }
        int_type overflow(int_type c) override { return bytes.push_back(static_cast<char>(c)), c; }
    } recorder;
    const std::string archive = test::makeArchive({{"e", "", false}});
    std::istringstream in(archive);
    std::ostream out(&recorder);
    open(in).readFileContent(u"e", out);
    EXPECT_TRUE(recorder.bytes.empty());
    EXPECT_EQ(recorder.syncs, 1);
}

// Entries whose content cannot be trusted fail instead of reaching the caller;
// the reader then still reads the other entries.
TEST(Unzipper, DamagedEntriesFailAndLeaveTheReaderUsable) {
    const std::string text = test::sampleText(20000);
    const std::string good = test::makeArchive({{"bad", text}, {"good", "fine"}});
    const std::size_t central = test::centralDirectoryAt(good);
    // The local header's 30 fixed bytes and the name "bad"; a plain archive written to a seekable
    // output has no local extra field.
    const std::size_t dataAt = 30 + 3;
    auto edit = [&](auto change) {
        std::string bytes = good;
        change(bytes);
        return bytes;
    };
    // Directory offsets of "bad": 8 flags, 10 method, 16 CRC, 24 uncompressed size, 42 local
    // header offset. The unknown method goes into both headers, so that the row does not fail
    // merely because they disagree; "local method differs" covers that. A first data byte of 0xff
    // asks for the reserved deflate block type 3, which inflate rejects at once.
    const struct {
        const char* label;
        std::string bytes;
        Error code;
    } cases[] = {
        {"crc differs", edit([&](std::string& b) { put32(b, central + 16, get32(b, central + 16) ^ 1); }),
         Error::InvalidFormat},
        {"deflate data damaged", edit([&](std::string& b) { b.replace(dataAt, 4, "\xff\xff\xff\xff"); }),
         Error::InflateFailed},
        {"unknown method", edit([&](std::string& b) { put16(b, 8, 12), put16(b, central + 10, 12); }),
         Error::InvalidFormat},
        {"encrypted", edit([&](std::string& b) { put16(b, central + 8, get16(b, central + 8) | 1); }),
         Error::InvalidFormat},
        {"local method differs", edit([&](std::string& b) { put16(b, 8, 0); }), Error::InvalidFormat},
        {"local signature damaged", edit([&](std::string& b) { b[0] = 'X'; }), Error::InvalidFormat},
        {"local header past the end",
         edit([&](std::string& b) { put32(b, central + 42, static_cast<std::uint32_t>(b.size() + 100)); }),
         Error::ReadFailed},
        // The content outgrows the size the directory records for it.
        {"size understated by one",
         edit([&](std::string& b) { put32(b, central + 24, static_cast<std::uint32_t>(text.size() - 1)); }),
         Error::InvalidFormat},
        {"size recorded as 0", edit([&](std::string& b) { put32(b, central + 24, 0); }),
         Error::InvalidFormat},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.bytes);
        Unzipper unzipper(in, CyrillicEncoding::Oem);
        EXPECT_THAT([&] { test::readEntry(unzipper, u"bad"); }, ThrowsError(errorCategory(), c.code))
            << c.label;
        // Read through the same reader, so a failure must not leave its stream in a failed state,
        // not even after a seek or read past the end.
        EXPECT_EQ(test::readEntry(unzipper, u"good"), "fine") << c.label;
    }
    // The CRC of the central directory counts even when the local one is 0,
    // as it is after a data descriptor.
    const std::string streamed = test::makeArchive({{"bad", text}}, ZipType::Zip, false);
    std::istringstream in(streamed);
    EXPECT_EQ(test::readEntry(open(in), u"bad"), text);
    // A recorded size above the content is no bound crossed: the CRC holds.
    std::istringstream overstated(edit([&](std::string& b) { put32(b, central + 24, 1u << 30); }));
    // The directory claims 1073741824 bytes for a content of 20000; the deflate stream marks its
    // own end, so the claim does not make the reader ask for more.
    EXPECT_EQ(test::readEntry(open(overstated), u"bad"), text);
}

// A stored entry is bound by its recorded size like a deflated one, and
// streamed entries of both kinds, whose sizes follow their data, still read.
TEST(Unzipper, StoredContentStopsAtItsRecordedSize) {
    for (const bool compress : {false, true}) {
        for (const bool seekable : {true, false}) {
            const std::string content = test::sampleText(3000, 5);
            std::string archive =
                test::makeArchive({{"s", content, compress}, {"t", "tail"}}, ZipType::Zip, seekable);
            const std::string row =
                std::string(compress ? "deflated" : "stored") + (seekable ? "" : ", streamed");
            {
                // The stream copies the archive, and the inner scope lets the name `in` be used
                // again once the archive is patched.
                std::istringstream in(archive);
                EXPECT_EQ(test::readEntry(open(in), u"s"), content) << row;
            }
            const std::size_t central = test::centralDirectoryAt(archive);
            // Offset 24 is the uncompressed size of "s", now one less than its 3000 bytes. The
            // compressed size at 20 stays, so for a stored entry the two disagree and the smaller
            // one must stop the read.
            put32(archive, central + 24, 2999);
            std::istringstream in(archive);
            Unzipper unzipper(in, CyrillicEncoding::Oem);
            EXPECT_THAT([&] { test::readEntry(unzipper, u"s"); },
                        ThrowsError(errorCategory(), Error::InvalidFormat))
                << row;
            EXPECT_EQ(test::readEntry(unzipper, u"t"), "tail") << row;
        }
    }
}

// The ZIP64 field holds only the values whose classic field is saturated.
TEST(Unzipper, ReadsZip64FieldsInTheirPackedOrder) {
    // The 50 stored bytes of "pad" move b.txt to offset 30 + 3 + 50 = 83. At offset 0, a reader
    // that lost the offset could still find the entry.
    const std::string plain = test::makeArchive({{"pad", std::string(50, 'p'), false}, {"b.txt", "beta"}});
    const struct {
        const char* label;
        bool size;
        bool offset;
    } cases[] = {{"offset only", false, true}, {"compressed size only", true, false}, {"both", true, true}};
    for (const auto& c : cases) {
        const std::string archive = withDirectory(plain, [&](ZipCentralDirectoryBlock& block) {
            auto& h = block.header();
            std::vector<char> data;
            // Appends the eight bytes in host order, which matches the format on a little-endian
            // machine.
            auto append = [&](std::uint64_t v) {
                const char* p = reinterpret_cast<const char*>(&v);
                data.insert(data.end(), p, p + 8);
            };
            // The order of the two blocks is the order ZIP64 prescribes, compressed size before
            // offset, with unsaturated values left out. With both, the offset is at byte 8 of the
            // field; with the offset alone, it is at byte 0. A reader using fixed positions would
            // fail the single-value rows.
            if (c.size) {
                append(h.compressedSize);
                h.compressedSize = kZip64Marker32;
            }
            if (c.offset) {
                append(h.localHeaderOffset);
                h.localHeaderOffset = kZip64Marker32;
            }
            block.extras()[kZip64ExtraId] = data;
        });
        std::istringstream in(archive);
        EXPECT_EQ(test::readEntry(open(in), u"b.txt"), "beta") << c.label;
    }
}

// A plain archive of exactly 65535 entries has no ZIP64 records to find.
TEST(Unzipper, ASaturatedCountWithoutZip64RecordsIsTaken) {
    std::vector<Entry> entries;
    // Distinct names, "0" to "65534", since the file name set would merge duplicates and fall
    // short of 0xFFFF.
    for (int i = 0; i < 0xFFFF; ++i) entries.push_back({std::to_string(i), "", false});
    const std::string archive = test::makeArchive(entries);
    std::istringstream in(archive);
    EXPECT_EQ(open(in).getFileNames().size(), 0xFFFFu);
}

// Volumes made by cutting one archive: x.z01 | x.z02 | x.zip, with the first
// entry's deflate stream running across the first cut.
class SplitArchive : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string archive =
            test::makeArchive({{"a.txt", text_}, {"b.bin", binary_, false}, {"c.txt", "c"}});
        // The first directory header is that of a.txt, so offset 20 from here gives its compressed
        // size, from which the start of b.bin follows.
        const std::size_t central = test::centralDirectoryAt(archive);
        // a.txt at 0, b.bin after it, c.txt after b.bin's 3000 stored bytes.
        const std::size_t bAt = 30 + 5 + get32(archive, central + 20);
        // Volume v holds the bytes from cuts[v] up to cuts[v + 1]. The second cut falls right
        // after b.bin's data, so the last volume starts with the local header of c.txt. The first
        // cut splits a.txt as long as its data deflates to more than 965 bytes, 1000 less the 35
        // of its header and name.
        const std::size_t cuts[] = {0, 1000, bAt + 30 + 5 + binary_.size(), central};
        auto volumeOf = [&](std::uint64_t offset) {
            int v = 0;
            while (v < 2 && offset >= cuts[v + 1]) ++v;
            return v;
        };
        test::writeFile(dir_ / "x.z01", archive.substr(cuts[0], cuts[1] - cuts[0]));
        test::writeFile(dir_ / "x.z02", archive.substr(cuts[1], cuts[2] - cuts[1]));
        const std::string tail = archive.substr(cuts[2], cuts[3] - cuts[2]);
        test::writeFile(dir_ / "x.zip", tail + writeDirectory(
                                                   archive,
                                                   [&](ZipCentralDirectoryBlock& block) {
                                                       // Offsets in a split archive count from the start of
                                                       // the entry's own volume: b.bin goes from bAt to bAt
                                                       // - 1000 on disk 1, and c.txt from cuts[2] to 0 on
                                                       // disk 2.
                                                       auto& h = block.header();
                                                       const int v = volumeOf(h.localHeaderOffset);
                                                       h.diskNumberStart = static_cast<std::uint16_t>(v);
                                                       h.localHeaderOffset -=
                                                           static_cast<std::uint32_t>(cuts[v]);
                                                   },
                                                   tail.size(), 2));
    }

    testing::TempDir dir_;
    const std::string text_ = test::sampleText(200000);
    const std::string binary_ = test::sampleBinary(3000);
};

TEST_F(SplitArchive, ReadsEachEntryFromItsVolume) {
    Unzipper unzipper(dir_ / "x.zip", CyrillicEncoding::Oem);
    // Out of order on purpose: the reader switches back and forth.
    EXPECT_EQ(test::readEntry(unzipper, u"c.txt"), "c");
    // Starts in x.z01 and continues in x.z02, so the reader has to change volumes in the middle of
    // the deflate stream.
    EXPECT_EQ(test::readEntry(unzipper, u"a.txt"), text_);
    EXPECT_EQ(test::readEntry(unzipper, u"b.bin"), binary_);
    EXPECT_EQ(test::readEntry(unzipper, u"c.txt"), "c");
}

TEST_F(SplitArchive, VolumesThatCannotBeReachedFail) {
    // From a stream only the last volume is at hand.
    std::istringstream in(test::readFile(dir_ / "x.zip"));
    Unzipper fromStream(in, CyrillicEncoding::Oem);
    // Listing needs no other volume, because the whole directory is in the last one.
    EXPECT_EQ(fromStream.getFileNames().size(), 3u);
    EXPECT_EQ(test::readEntry(fromStream, u"c.txt"), "c");
    EXPECT_THAT([&] { test::readEntry(fromStream, u"a.txt"); },
                ThrowsError(errorCategory(), Error::ReadFailed));

    // Opening still succeeds without x.z02; its absence shows when an entry needs it. b.bin starts
    // there and reports the path, a.txt fails when it has to continue there, and c.txt lies wholly
    // in x.zip.
    std::filesystem::remove(dir_ / "x.z02");
    Unzipper unzipper(dir_ / "x.zip", CyrillicEncoding::Oem);
    EXPECT_EQ(detailOf([&] { test::readEntry(unzipper, u"b.bin"); }), (dir_ / "x.z02").string());
    EXPECT_THAT([&] { test::readEntry(unzipper, u"a.txt"); },
                ThrowsError(errorCategory(), Error::FileNotFound));
    EXPECT_EQ(test::readEntry(unzipper, u"c.txt"), "c");

    EXPECT_THAT([&] { Unzipper missing(dir_ / "none.zip", CyrillicEncoding::Oem); },
                ThrowsError(errorCategory(), Error::FileNotFound));
}

// An entry cut short by the end of the archive runs into the last volume's end.
TEST(Unzipper, TruncatedDataFailsAtTheVolumeEnd) {
    const std::string archive = test::makeArchive({{"a", test::sampleBinary(5000), false}});
    // Keeps 1000 bytes, of which 31 are the local header and name, and joins the directory to
    // them. The end record must then give 1000 as the directory offset, or opening would fail
    // before the entry is read. The entry still claims 5000 bytes, more than the file holds.
    std::string cut = archive.substr(0, 1000) + archive.substr(test::centralDirectoryAt(archive));
    put32(cut, test::endRecordAt(cut) + 16, 1000);
    testing::TempDir dir;
    test::writeFile(dir / "t.zip", cut);
    Unzipper unzipper(dir / "t.zip", CyrillicEncoding::Oem);
    EXPECT_THAT([&] { test::readEntry(unzipper, u"a"); }, ThrowsError(errorCategory(), Error::ReadFailed));
}

}  // namespace
}  // namespace nuvex::orvo::zip
