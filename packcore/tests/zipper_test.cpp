/*
 * Checks the ZIP writer in two ways: by reading raw header fields at fixed offsets, and by passing
 * its output back through Unzipper. The configurations in kConfigs pair the plain and ZIP64
 * formats with seekable and streamed output, which decides whether sizes go into the local header
 * or into a descriptor after the data. Custom stream buffers stand in for outputs that are hard to
 * provide: a pipe, a disk that fills up, and a position near 4 GiB. An archive is complete after
 * finish() or the destructor, so the tests take the bytes after one of them when they want a whole
 * archive.
 */
#include "packcore/zipper.h"

#include "support.h"

#include "packcore/unzipper.h"
#include "packcore/zip_error.h"
#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "utils/text.h"

#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/stream.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <zlib.h>

namespace nuvex::orvo::zip::zipper_test {
namespace {

using test::Entry;
using test::get16;
using test::get32;
using testing::ThrowsError;

// memcpy allows any alignment, as record fields follow names of arbitrary length. The bytes are
// taken in host order, which fits the format on a little-endian machine.
std::uint64_t get64(const std::string& bytes, std::size_t at) {
    std::uint64_t v;
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
}

// Computed with zlib directly, so the expected CRC does not depend on the writer under test.
std::uint32_t crcOf(const std::string& s) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

struct Config {
    ZipType type;
    bool seekable;
    const char* label;
};

const Config kConfigs[] = {
    {ZipType::Zip, true, "plain, seekable"},
    {ZipType::Zip, false, "plain, not seekable"},
    {ZipType::Zip64, true, "zip64, seekable"},
    {ZipType::Zip64, false, "zip64, not seekable"},
};

// The first entry is the one whose records are checked byte by byte, so it has to stay deflated
// and be followed by another. The rest cover stored text, an empty deflated entry, stored binary
// data and a non-ASCII name. The static vector is built once, and references to it stay valid.
const std::vector<Entry>& sampleEntries() {
    static const std::vector<Entry> entries = {
        {"doc.xml", test::sampleText(300000), true},
        {"hello.txt", "hello", false},
        {"empty.txt", "", true},
        {"data.bin", test::sampleBinary(100000), false},
        {"папка/файл.txt", test::sampleText(5000, 2), true},
    };
    return entries;
}

// Layout of each writer configuration, read back record by record, and then
// through the reader.
TEST(Zipper, EachConfigurationWritesItsRecords) {
    for (const auto& config : kConfigs) {
        SCOPED_TRACE(config.label);
        const bool zip64 = config.type == ZipType::Zip64;
        const auto& entries = sampleEntries();
        const std::string archive = test::makeArchive(entries, config.type, config.seekable);

        // The first entry's local header, data and descriptor.
        const std::string& content = entries[0].content;
        const std::uint16_t localExtra = get16(archive, 28);
        EXPECT_EQ(get32(archive, 0), 0x04034b50u);
        // 0x0800 marks a UTF-8 name; the added 0x0008 says that CRC and sizes follow the data in a
        // descriptor.
        EXPECT_EQ(get16(archive, 6), config.seekable ? 0x0800 : 0x0808);
        EXPECT_EQ(get16(archive, 8), 8);
        EXPECT_EQ(get32(archive, 10), 0u);  // time and date
        // For doc.xml this is 30 + 7 = 37, or 57 with the 20-byte ZIP64 extra field.
        const std::size_t dataAt = 30 + entries[0].name.size() + localExtra;
        std::uint64_t compressed = 0;
        if (config.seekable) {
            EXPECT_EQ(get32(archive, 14), crcOf(content));
            if (zip64) {
                // Both classic sizes are saturated, and the extra field after the 7-byte name
                // carries the real ones: the id at 30 + 7, the data length 16 at 30 + 9, then the
                // uncompressed and the compressed size, eight bytes each.
                EXPECT_EQ(get32(archive, 18), 0xFFFFFFFFu);
                EXPECT_EQ(get32(archive, 22), 0xFFFFFFFFu);
                ASSERT_EQ(localExtra, 20);
                EXPECT_EQ(get16(archive, 30 + 7), 0x0001);
                EXPECT_EQ(get16(archive, 30 + 9), 16);
                EXPECT_EQ(get64(archive, 30 + 11), content.size());
                compressed = get64(archive, 30 + 19);
            } else {
                EXPECT_EQ(get32(archive, 22), content.size());
                compressed = get32(archive, 18);
                EXPECT_EQ(localExtra, 0);
            }
            // A seekable output gets its sizes in the local header, so no descriptor may follow
            // the data.
            EXPECT_NE(get32(archive, dataAt + compressed), 0x08074b50u);
        } else {
            // CRC and both sizes, bytes 14 to 25, stay zero because they are unknown when the
            // header goes out.
            EXPECT_EQ(archive.substr(14, 12), std::string(12, '\0'));
            EXPECT_EQ(localExtra, 0);
            // The descriptor follows the data; its sizes tell where.
            const std::string descriptorSignature("PK\x07\x08", 4);
            // The signature could also turn up by chance inside the deflated data. The check of
            // the recorded compressed size against this distance would then fail rather than let a
            // wrong position pass.
            const std::size_t descriptorAt = archive.find(descriptorSignature, dataAt);
            ASSERT_NE(descriptorAt, std::string::npos);
            compressed = descriptorAt - dataAt;
            EXPECT_EQ(get32(archive, descriptorAt + 4), crcOf(content));
            if (zip64) {
                // ZIP64 widens the two sizes to eight bytes, so the descriptor takes 24 bytes
                // instead of 16. The next entry's local header must follow it directly.
                EXPECT_EQ(get64(archive, descriptorAt + 8), compressed);
                EXPECT_EQ(get64(archive, descriptorAt + 16), content.size());
                EXPECT_EQ(get32(archive, descriptorAt + 24), 0x04034b50u);
            } else {
                EXPECT_EQ(get32(archive, descriptorAt + 8), compressed);
                EXPECT_EQ(get32(archive, descriptorAt + 12), content.size());
                EXPECT_EQ(get32(archive, descriptorAt + 16), 0x04034b50u);
            }
        }

        // Its central directory header repeats the flags.
        const std::size_t central = test::centralDirectoryAt(archive);
        EXPECT_EQ(get16(archive, central + 4), 0x0300);
        EXPECT_EQ(get16(archive, central + 8), config.seekable ? 0x0800 : 0x0808);
        EXPECT_EQ(get32(archive, central + 16), crcOf(content));
        EXPECT_EQ(get32(archive, central + 38), 0x80000000u);
        if (zip64) {
            EXPECT_EQ(get32(archive, central + 20), 0xFFFFFFFFu);
            EXPECT_EQ(get32(archive, central + 24), 0xFFFFFFFFu);
            EXPECT_EQ(get32(archive, central + 42), 0xFFFFFFFFu);
            const std::size_t extra = central + 46 + entries[0].name.size();
            // Four bytes of id and length plus three 8-byte values: uncompressed size, compressed
            // size and the local header offset, which is 0 for the first entry.
            EXPECT_EQ(get16(archive, central + 30), 28);
            EXPECT_EQ(get16(archive, extra + 2), 24);
            EXPECT_EQ(get64(archive, extra + 4), content.size());
            EXPECT_EQ(get64(archive, extra + 12), compressed);
            EXPECT_EQ(get64(archive, extra + 20), 0u);
        } else {
            EXPECT_EQ(get32(archive, central + 20), compressed);
            EXPECT_EQ(get32(archive, central + 24), content.size());
            EXPECT_EQ(get32(archive, central + 42), 0u);
        }

        // The end: in ZIP64, the ZIP64 end record and the locator come first.
        const std::size_t end = test::endRecordAt(archive);
        // The 22 bytes of the end record close the archive, with no comment behind them.
        EXPECT_EQ(end + 22, archive.size());
        EXPECT_EQ(get16(archive, end + 10), entries.size());
        if (zip64) {
            EXPECT_EQ(get32(archive, end + 16), 0xFFFFFFFFu);
            // The locator takes the 20 bytes before the end record, and the ZIP64 end record the
            // 56 before that, hence end - 76. The locator's own offset field, 8 bytes into it at
            // end - 12, must point there.
            ASSERT_EQ(get32(archive, end - 20), 0x07064b50u);
            EXPECT_EQ(get64(archive, end - 12), end - 76);
            EXPECT_EQ(get32(archive, end - 76), 0x06064b50u);
            EXPECT_EQ(get64(archive, end - 76 + 32), entries.size());
            EXPECT_EQ(get64(archive, end - 76 + 48), central);
        } else {
            EXPECT_EQ(get32(archive, end + 16), central);
        }
        // The directory size is the real one in both formats. In ZIP64 the directory ends 76 bytes
        // before the end record, so those bytes are taken off.
        EXPECT_EQ(get32(archive, end + 12), end - (zip64 ? 76 : 0) - central);

        std::istringstream in(archive);
        Unzipper unzipper(in, CyrillicEncoding::Oem);
        ASSERT_EQ(unzipper.getFileNames().size(), entries.size());
        for (const auto& entry : entries)
            EXPECT_EQ(test::readEntry(unzipper, fromUtf8(entry.name)), entry.content) << entry.name;
    }
}

TEST(Zipper, EmptyInputsGiveEmptyEntries) {
    const struct {
        bool compress;
        bool alreadyFailed;
        std::uint32_t compressedSize;
    } cases[] = {{true, false, 2}, {true, true, 2}, {false, false, 0}, {false, true, 0}};
    // Deflating nothing still gives two bytes: a final block with fixed codes that holds just its
    // end marker, 3 + 7 = 10 bits. A stored entry takes none. An input stream that has already
    // failed counts as empty and is not an error.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.compress) + " " + ::testing::PrintToString(c.alreadyFailed));
        std::ostringstream out;
        {
            Zipper zipper(out, ZipType::Zip, true);
            std::istringstream in("");
            if (c.alreadyFailed) in.setstate(std::ios::failbit);
            zipper.addFile("e", in, c.compress, true);
        }
        // Taken after the scope closes, since it is the destructor that writes the directory and
        // end record.
        const std::string archive = out.str();
        const std::size_t central = test::centralDirectoryAt(archive);
        EXPECT_EQ(get32(archive, central + 16), 0u);
        EXPECT_EQ(get32(archive, central + 20), c.compressedSize);
        EXPECT_EQ(get32(archive, central + 24), 0u);
        EXPECT_EQ(get32(archive, 18), c.compressedSize);
        if (c.compress) {
            // The data starts at 31, after the 30-byte header and the one-letter name.
            EXPECT_EQ(archive.substr(31, 2), std::string("\x03\x00", 2));
        }
        std::istringstream in(archive);
        EXPECT_EQ(test::readEntry(Unzipper(in, CyrillicEncoding::Oem), u"e"), "");
    }
}

TEST(Zipper, LifecycleOfFinish) {
    // The destructor finishes what the caller left open.
    std::ostringstream unfinished;
    {
        Zipper zipper(unfinished, ZipType::Zip, true);
        std::istringstream in("abc");
        zipper.addFile("a", in, true, true);
    }
    std::istringstream in(unfinished.str());
    EXPECT_EQ(test::readEntry(Unzipper(in, CyrillicEncoding::Oem), u"a"), "abc");

    // A second finish and a late addFile change nothing.
    std::ostringstream out;
    Zipper zipper(out, ZipType::Zip64, true);
    std::istringstream content("abc");
    zipper.addFile("a", content, false, true);
    zipper.finish();
    // A snapshot, so that the last check can show that neither refused call wrote a byte.
    const std::string finished = out.str();
    EXPECT_THAT([&] { zipper.finish(); }, ThrowsError(errorCategory(), Error::AlreadyFinished));
    EXPECT_THAT(
        [&] {
            std::istringstream more("x");
            zipper.addFile("b", more, false, true);
        },
        ThrowsError(errorCategory(), Error::AlreadyFinished));
    EXPECT_EQ(out.str(), finished);
}

TEST(Zipper, AnEmptyArchiveIsOnlyTheEndRecord) {
    // Four signature bytes and 18 zero bytes make up the whole 22-byte record. The explicit length
    // 4 keeps the literal's bytes apart from its terminator.
    EXPECT_EQ(test::makeArchive({}), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(Zipper, OffsetsCountFromTheStreamOrigin) {
    for (const auto& config : kConfigs) {
        SCOPED_TRACE(config.label);
        std::ostringstream out;
        // Stands for data already in the output. The recorded offsets must include these 100
        // bytes, because the reader below gets the whole stream, prefix included.
        out << std::string(100, 'x');
        {
            Zipper zipper(out, config.type, config.seekable);
            std::istringstream a("first"), b("second");
            zipper.addFile("a", a, true, true);
            zipper.addFile("b", b, false, true);
        }
        const std::string archive = out.str();
        EXPECT_EQ(get32(archive, 100), 0x04034b50u);
        std::istringstream in(archive);
        Unzipper unzipper(in, CyrillicEncoding::Oem);
        EXPECT_EQ(test::readEntry(unzipper, u"a"), "first");
        EXPECT_EQ(test::readEntry(unzipper, u"b"), "second");
    }
}

TEST(Zipper, DuplicateNamesAreBothWrittenAndTheLaterIsRead) {
    const std::string archive = test::makeArchive({{"same", "old"}, {"same", "new"}});
    // The end record counts both entries, although the reader lists the name once.
    EXPECT_EQ(get16(archive, test::endRecordAt(archive) + 10), 2);
    std::istringstream in(archive);
    Unzipper unzipper(in, CyrillicEncoding::Oem);
    EXPECT_EQ(unzipper.getFileNames(), std::set<std::u16string>{u"same"});
    EXPECT_EQ(test::readEntry(unzipper, u"same"), "new");
}

// Outputs that cannot seek and cannot tell their position either: a pipe, and
// a Boost stream over a sink, whose tellp throws.
class PipeOutput : public std::streambuf {
public:
    // The inherited seek functions report failure, so tellp on a stream over this buffer gives -1.
    std::string bytes;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        bytes.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        bytes.push_back(traits_type::to_char_type(c));
        return c;
    }
};

TEST(Zipper, WritesToAnOutputWithoutPositions) {
    for (const ZipType type : {ZipType::Zip, ZipType::Zip64}) {
        for (const bool boostStream : {false, true}) {
            PipeOutput pipe;
            std::vector<char> sink;
            boost::iostreams::stream<boost::iostreams::back_insert_device<std::vector<char>>> boostOut(sink);
            std::ostream pipeOut(&pipe);
            // The cast gives both branches the type std::ostream&, so the reference binds to the
            // chosen stream itself.
            std::ostream& out = boostStream ? static_cast<std::ostream&>(boostOut) : pipeOut;
            {
                Zipper zipper(out, type, false);
                std::istringstream a(test::sampleText(10000)), b("b");
                zipper.addFile("a", a, true, true);
                zipper.addFile("b", b, false, true);
                // The test does not flush boostOut, which buffers its output, yet reads `sink`
                // while that stream is still open. The writer has to flush, or the end of the
                // archive would be missing from `sink`.
                zipper.finish();
            }
            std::istringstream in(boostStream ? std::string(sink.begin(), sink.end()) : pipe.bytes);
            Unzipper unzipper(in, CyrillicEncoding::Oem);
            EXPECT_EQ(test::readEntry(unzipper, u"a"), test::sampleText(10000));
            EXPECT_EQ(test::readEntry(unzipper, u"b"), "b");
        }
    }
}

// A seekable in-memory output whose Nth write or seek fails as a full disk does.
class FailingOutput : public std::streambuf {
public:
    explicit FailingOutput(int failAt) : failAt_(failAt) {}
    const std::string& bytes() const { return bytes_; }
    // Stays true once the chosen call has been reached, even though later calls succeed again.
    bool failed() const { return calls_ >= failAt_; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // An empty write is not counted, so it cannot use up the chosen failure.
        if (n == 0) return 0;
        if (fail()) return 0;
        // Grows the buffer only when writing past its end; after a seek back, the writer
        // overwrites header bytes in place.
        if (position_ + static_cast<std::size_t>(n) > bytes_.size()) bytes_.resize(position_ + n);
        std::memcpy(bytes_.data() + position_, s, static_cast<std::size_t>(n));
        position_ += static_cast<std::size_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        // A tell is answered without counting, so `failAt` numbers just real writes and seeks.
        if (dir == std::ios_base::cur && off == 0) return pos_type(static_cast<off_type>(position_));
        if (dir != std::ios_base::beg) return pos_type(off_type(-1));
        return seekpos(pos_type(off), std::ios_base::out);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        if (fail()) return pos_type(off_type(-1));
        position_ = static_cast<std::size_t>(static_cast<off_type>(pos));
        return pos;
    }

private:
    bool fail() {
        // Exactly one call fails and the calls after it work again. A writer that overlooks the
        // failure would therefore finish normally, which the test detects by comparing its own
        // `threw` with failed().
        if (++calls_ != failAt_) return false;
        errno = ENOSPC;
        return true;
    }
    int failAt_;
    int calls_ = 0;
    std::string bytes_;
    std::size_t position_ = 0;
};

TEST(Zipper, ARefusedWriteFailsTheOperation) {
    for (const auto& config : kConfigs) {
        SCOPED_TRACE(config.label);
        // Moves the failure one call further per round, through every write and seek of the run.
        // The loop ends with the first round that makes fewer than `failAt` calls; that round must
        // produce a complete archive.
        for (int failAt = 1;; ++failAt) {
            FailingOutput buffer(failAt);
            std::ostream out(&buffer);
            bool threw = false;
            try {
                Zipper zipper(out, config.type, config.seekable);
                for (const auto& entry : sampleEntries()) {
                    std::istringstream in(entry.content);
                    // When this throws, the Zipper is destroyed during unwinding, so its
                    // destructor must not let a second exception out, which would end the process.
                    zipper.addFile(entry.name, in, entry.compress, true);
                }
                zipper.finish();
            } catch (const std::system_error& e) {
                threw = true;
                EXPECT_STREQ(e.code().category().name(), "win32") << failAt;
                // The errno value set by the buffer has to arrive unchanged, so nothing between
                // the failed call and the throw may overwrite it.
                EXPECT_EQ(e.code().value(), ENOSPC) << failAt;
            }
            EXPECT_EQ(threw, buffer.failed()) << "write " << failAt << " failed without an error";
            if (!buffer.failed()) {
                std::istringstream in(buffer.bytes());
                EXPECT_EQ(Unzipper(in, CyrillicEncoding::Oem).getFileNames().size(), sampleEntries().size());
                break;
            }
        }
    }
}

// A real file that cannot grow reports the system's error number.
TEST(Zipper, AFileThatCannotGrowReportsTheSystemError) {
    testing::TempDir dir;
    std::ofstream out(dir / "a.zip", std::ios::binary);
    // Declared after `out` and before `zipper`: locals are destroyed in reverse order, so the
    // Zipper's destructor still runs under the limit, which is lifted before the file closes.
    test::FileSizeLimit limit(100000);
    Zipper zipper(out, ZipType::Zip, true);
    // These bytes do not deflate, so the archive must exceed the limit of 100000 although
    // compression is on.
    std::istringstream in(test::sampleBinary(300000));
    try {
        // The file stream buffers, so the error may appear here or in finish(); either is
        // accepted.
        zipper.addFile("a", in, true, true);
        zipper.finish();
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_STREQ(e.code().category().name(), "win32");
        EXPECT_EQ(e.code().value(), EFBIG);
    }
}

// An output that keeps no bytes and starts at a given position.
class PositionedSink : public std::streambuf {
public:
    explicit PositionedSink(std::uint64_t start) : position_(start) {}

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        position_ += static_cast<std::uint64_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        ++position_;
        return traits_type::not_eof(c);
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        // An offset of 0 is a plain tell; others move the position. Seeks from the beginning with
        // an offset, or from the end, are refused.
        if (dir == std::ios_base::cur) return pos_type(static_cast<off_type>(position_ += off));
        return pos_type(off_type(-1));
    }
    // Takes any position, so the writer can return to a local header, fill in its sizes and go
    // forward again.
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        position_ = static_cast<std::uint64_t>(static_cast<off_type>(pos));
        return pos;
    }

private:
    std::uint64_t position_;
};

TEST(Zipper, PlainArchivesRefuseWhatTheirFieldsCannotHold) {
    constexpr std::uint64_t k4GiB = 0x100000000ull;
    // An entry that would start at 4 GiB.
    {
        // The local header would start at 0xFFFFFFFF, the largest 32-bit value, which the format
        // reserves to announce a ZIP64 offset. A plain archive cannot record it.
        PositionedSink sink(k4GiB - 1);
        std::ostream out(&sink);
        Zipper zipper(out, ZipType::Zip, true);
        std::istringstream in("x");
        EXPECT_THAT([&] { zipper.addFile("a", in, false, true); },
                    ThrowsError(errorCategory(), Error::ArchiveTooBig));
    }
    // A central directory that would start at 4 GiB.
    {
        // The entry starts below the limit and is accepted. Its 30 + 1 + 300 = 331 bytes then take
        // the directory to 131 bytes past 4 GiB, so the refusal comes from finish().
        PositionedSink sink(k4GiB - 200);
        std::ostream out(&sink);
        Zipper zipper(out, ZipType::Zip, true);
        std::istringstream in(std::string(300, 'x'));
        zipper.addFile("a", in, false, true);
        EXPECT_THAT([&] { zipper.finish(); }, ThrowsError(errorCategory(), Error::ArchiveTooBig));
    }
    // ZIP64 takes both.
    {
        PositionedSink sink(k4GiB + 10);
        std::ostream out(&sink);
        Zipper zipper(out, ZipType::Zip64, true);
        std::istringstream in("x");
        // No matcher is needed: an exception from either call fails the test.
        zipper.addFile("a", in, false, true);
        zipper.finish();
    }
    // A name longer than its 16-bit length field, in either type.
    for (const ZipType type : {ZipType::Zip, ZipType::Zip64}) {
        std::ostringstream out;
        Zipper zipper(out, type, true);
        std::istringstream in("x");
        // 65536 is one more than the 16-bit length field can hold, and ZIP64 does not widen that
        // field.
        EXPECT_THAT([&] { zipper.addFile(std::string(65536, 'n'), in, false, true); },
                    ThrowsError(errorCategory(), Error::InvalidFormat));
        // Checked while the Zipper is still alive, before its destructor could add anything. The
        // name must be refused before any header byte goes out.
        EXPECT_TRUE(out.str().empty());
    }
}

}  // namespace
}  // namespace nuvex::orvo::zip::zipper_test
