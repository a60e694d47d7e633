/*
 * Pins the byte layout of the ZIP record blocks and the way they are parsed. Blocks are either
 * written to a string and examined at fixed offsets, or read back from bytes that a test has
 * assembled or cut. Reading has two kinds of failure: false for a foreign signature or a record
 * that ends too soon, and an InvalidFormat exception for damaged extra fields.
 */
#include "headers.h"

#include "support.h"

#include "packcore/zip_error.h"
#include "testing/error_matchers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nuvex::orvo::zip {
namespace {

using test::get16;
using test::get32;
using testing::ThrowsError;

std::string bytesOf(auto& block) {
    std::ostringstream out;
    block.write(out);
    return out.str();
}

// The fixed values peers and update images rely on, at their byte offsets.
TEST(ZipRecords, FreshBlocksCarryTheFixedValues) {
    ZipLocalFileBlock local;
    const std::string l = bytesOf(local);
    // ASSERT, since the offsets below need all 30 bytes. That is the fixed part of a local header,
    // without name or extra fields.
    ASSERT_EQ(l.size(), 30u);
    EXPECT_EQ(get32(l, 0), 0x04034b50u);
    EXPECT_EQ(get16(l, 4), 20);
    EXPECT_EQ(l.substr(6), std::string(24, '\0'));

    ZipCentralDirectoryBlock central;
    const std::string c = bytesOf(central);
    ASSERT_EQ(c.size(), 46u);
    EXPECT_EQ(get32(c, 0), 0x02014b50u);
    EXPECT_EQ(get16(c, 4), 0x0300);
    EXPECT_EQ(get16(c, 6), 20);
    // In the ZIP format this is the external attributes field. Its upper half holds the Unix mode,
    // and 0x8000 there marks a regular file.
    EXPECT_EQ(get32(c, 38), 0x80000000u);
    EXPECT_EQ(c.substr(8, 30), std::string(30, '\0'));

    Zip64CentralDirectoryEndBlock end64;
    const std::string e = bytesOf(end64);
    ASSERT_EQ(e.size(), 56u);
    EXPECT_EQ(get32(e, 0), 0x06064b50u);
    // The record's size field leaves out the signature and itself: 56 - 4 - 8 = 44. Only the low
    // half of the 64-bit field is compared.
    EXPECT_EQ(get32(e, 4), 44u);
    EXPECT_EQ(get16(e, 12), 45);
    EXPECT_EQ(get16(e, 14), 45);
}

TEST(ZipRecords, CentralBlockWithoutExtraFieldsRoundTrips) {
    ZipCentralDirectoryBlock block;
    block.name() = "a.txt";
    // Name and length are set separately, and the reader relies on the length to know where the
    // name ends and the comment starts.
    block.header().fileNameLength = 5;
    block.comment() = "note";
    block.header().fileCommentLength = 4;
    const std::string written = bytesOf(block);

    std::istringstream in(written);
    ZipCentralDirectoryBlock read;
    ASSERT_TRUE(read.read(in));
    EXPECT_EQ(read.name(), "a.txt");
    EXPECT_EQ(read.comment(), "note");
    EXPECT_TRUE(read.extras().empty());
    EXPECT_EQ(bytesOf(read), written);
}

// A local header carrying the given raw extra-field bytes.
std::string localWithExtras(const std::string& extras, std::size_t trailing = 0) {
    // The block's own extras map stays empty and the raw bytes are appended after the name, so
    // tests can supply fields that no map would produce. The trailing 'D's stand for entry data.
    ZipLocalFileBlock block;
    block.name() = "n";
    block.header().fileNameLength = 1;
    block.header().extraFieldLength = static_cast<std::uint16_t>(extras.size());
    return bytesOf(block) + extras + std::string(trailing, 'D');
}

TEST(ZipRecords, ExtraFieldsAreReadByIdAndTheLaterOfTwoWins) {
    // Two fields share the id 0x000a, then comes an empty field 0x7075 and two bytes too few for
    // another four-byte field header: 6 + 5 + 4 + 2 = 17 bytes. The literals are split because
    // 'A', 'B' and 'C' would otherwise be taken as further hex digits of the escape before them.
    const std::string extras = std::string(
                                   "\x0a\x00\x02\x00"
                                   "AB",
                                   6) +
                               std::string(
                                   "\x0a\x00\x01\x00"
                                   "C",
                                   5) +
                               std::string("\x75\x70\x00\x00", 4) + std::string("\x00\x00", 2);  // padding
    std::istringstream in(localWithExtras(extras, 3));
    ZipLocalFileBlock block;
    ASSERT_TRUE(block.read(in));
    ASSERT_EQ(block.extras().size(), 2u);
    EXPECT_EQ(std::string(block.extras().at(0x000a).begin(), block.extras().at(0x000a).end()), "C");
    // A field of length zero stays in the map with an empty value.
    EXPECT_TRUE(block.extras().at(0x7075).empty());
    // The stream stands right after the header: at the entry's data.
    EXPECT_EQ(in.tellg(), std::streampos(30 + 1 + extras.size()));
}

TEST(ZipRecords, DamagedExtraFieldsAreInvalidFormat) {
    // The first field claims 16 bytes where only 5 follow its header. The second input would have
    // 30 + 1 + 11 = 42 bytes and is cut to 40, two short of the recorded extra length.
    const std::string cases[] = {
        localWithExtras(std::string("\x01\x00\x10\x00", 4) + "short", 0),  // field runs past the length
        localWithExtras(std::string("\x01\x00\x08\x00"
                                    "1234567",
                                    11),
                        0)
            .substr(0, 40),  // stream ends early
    };
    for (const auto& bytes : cases) {
        EXPECT_THAT(
            [&] {
                std::istringstream in(bytes);
                ZipLocalFileBlock block;
                block.read(in);
            },
            ThrowsError(errorCategory(), Error::InvalidFormat));
    }
}

TEST(ZipRecords, Zip64SlotsAreAddressedByFixedPosition) {
    ZipCentralDirectoryBlock block;
    // Slot n takes bytes 8n to 8n + 7, little-endian. Eight bytes therefore fill slot 0 alone, and
    // the other two read as absent, not as zero.
    block.extras()[kZip64ExtraId] = std::vector<char>{7, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(block.getZip64Value(0), 7u);
    EXPECT_FALSE(block.getZip64Value(1));
    EXPECT_FALSE(block.getZip64Value(2));

    ZipCentralDirectoryBlock empty;
    // Setting the last slot first grows the field to 3 * 8 = 24 bytes and fills the lower slots
    // with zeros. Zipper relies on the positions: uncompressed size, compressed size, header
    // offset.
    empty.setZip64Value(2, 0x123456789ull);
    ASSERT_EQ(empty.extras().at(kZip64ExtraId).size(), 24u);
    EXPECT_EQ(empty.getZip64Value(0), 0u);
    EXPECT_EQ(empty.getZip64Value(1), 0u);
    EXPECT_EQ(empty.getZip64Value(2), 0x123456789ull);
    // The length field follows the map on writing.
    EXPECT_EQ(get16(bytesOf(empty), 30), 28);
}

TEST(ZipRecords, ShortReadsAndForeignSignaturesAreFalse) {
    ZipDataDescriptorBlock<std::uint32_t> descriptor;
    descriptor.header().crc32 = 0x11223344;
    const std::string withSignature = bytesOf(descriptor);
    // A full descriptor has 4 + 3 * 4 = 16 bytes. The first case drops the signature but is padded
    // back to 16, so only the signature check can refuse it; the second is cut to 10.
    const std::string cases[] = {withSignature.substr(4) + "PKPK", withSignature.substr(0, 10)};
    {
        // The untouched bytes must read, which ties the failures below to the changes made.
        std::istringstream in(withSignature);
        ZipDataDescriptorBlock<std::uint32_t> read;
        ASSERT_TRUE(read.read(in));
        EXPECT_EQ(read.header().crc32, 0x11223344u);
    }
    for (const auto& bytes : cases) {
        std::istringstream in(bytes);
        ZipDataDescriptorBlock<std::uint32_t> read;
        EXPECT_FALSE(read.read(in));
    }
    // A name cut short by the end of the data.
    std::istringstream in(localWithExtras("").substr(0, 30));
    // The 30 bytes hold the whole fixed header, which records a name length of 1, but the name
    // byte is gone. That gives false, not an exception.
    ZipLocalFileBlock local;
    EXPECT_FALSE(local.read(in));
}

}  // namespace
}  // namespace nuvex::orvo::zip
