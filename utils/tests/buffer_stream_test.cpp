/*
 * Checks the devices that expose a memory block or a vector to iostreams, first directly and then
 * through the stream classes. The tests settle where a position may lie, how reads end, and that
 * writing past the end enlarges the vector.
 */
#include "utils/buffer_stream.h"

#include "testing/error_matchers.h"

#include <gtest/gtest.h>

namespace nuvex::orvo {
namespace {

TEST(BufferStream, ReadOnlyDeviceBounds) {
    const std::vector<char> bytes = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    BasicConstBufferRefDevice<char> device(bytes.data(), bytes.size());
    // The position just past the last byte is valid; reading there returns -1, the end-of-data
    // mark of Boost.Iostreams.
    EXPECT_EQ(device.seek(10, std::ios_base::beg), 10);
    char c;
    EXPECT_EQ(device.read(&c, 1), -1);
    EXPECT_THAT([&] { device.seek(11, std::ios_base::beg); },
                testing::ThrowsError(std::generic_category(), std::errc::invalid_seek));
    // From position 10 this would land on -1. It also shows that the refused seek before it did
    // not move the position.
    EXPECT_THAT([&] { device.seek(-11, std::ios_base::cur); },
                testing::ThrowsError(std::generic_category(), std::errc::invalid_seek));
    EXPECT_EQ(device.seek(-3, std::ios_base::end), 7);
    EXPECT_EQ(device.read(&c, 1), 1);
    EXPECT_EQ(c, '7');

    std::vector<char> empty;
    BasicBufferRefDevice<char> emptyDevice(empty);
    EXPECT_EQ(emptyDevice.seek(0, std::ios_base::end), 0);
    EXPECT_THAT([&] { emptyDevice.seek(-1, std::ios_base::beg); },
                testing::ThrowsError(std::generic_category(), std::errc::invalid_seek));
}

TEST(BufferStream, WritableDeviceOverwritesThenGrows) {
    std::vector<char> v = {'a', 'b', 'c', 'd'};
    BasicBufferRefDevice<char> device(v);
    device.seek(2, std::ios_base::beg);
    // Two bytes replace "cd" and three are appended, so the vector grows from 4 to 7.
    EXPECT_EQ(device.write("12345", 5), 5);
    EXPECT_EQ(std::string(v.begin(), v.end()), "ab12345");
}

TEST(BufferStream, StreamsOverVectors) {
    const std::vector<char> bytes = {'h', 'e', 'l', 'l', 'o'};
    ConstBufferRefStream in(bytes);
    std::string word;
    in >> word;
    EXPECT_EQ(word, "hello");
    // Reading the word ran into the end of the data and set eofbit.
    in.clear();
    in.seekg(1);
    EXPECT_EQ(in.get(), 'e');
    // Five bytes allow positions 0 to 5. Through a stream the refused seek shows up as a failed
    // state, not as an exception.
    in.seekg(6);
    EXPECT_TRUE(in.fail());

    // The inner scope destroys the stream, which writes out the buffered "X" before the vector is
    // examined.
    std::vector<char> out;
    {
        BufferRefStream stream(out);
        stream << "abc" << 42;
        stream.flush();
        stream.seekp(0);
        stream << "X";
    }
    EXPECT_EQ(std::string(out.begin(), out.end()), "Xbc42");
}

}  // namespace
}  // namespace nuvex::orvo
