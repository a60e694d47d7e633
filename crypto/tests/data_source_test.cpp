/*
 * Checks how DataSource input is cut into chunks or read whole, and how DataSink output reaches
 * its target. chunksOf() drains a reader into pairs of size and last flag, so that the tests can
 * compare whole sequences. Sources are memory, streams and files; sinks are a vector, a string, a
 * stream and a file.
 */
#include "crypto/data_source.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace nuvex::orvo::crypto {
namespace {

std::vector<std::pair<std::size_t, bool>> chunksOf(DataSourceChunkReader reader) {
    std::vector<std::pair<std::size_t, bool>> out;
    // The limit ends the loop if a reader never reports its last chunk; the comparison then fails
    // instead of the test hanging.
    for (int guard = 0; guard < 100; ++guard) {
        auto chunk = reader.next();
        out.emplace_back(chunk.size, chunk.last);
        if (chunk.last) break;
    }
    return out;
}

using Chunks = std::vector<std::pair<std::size_t, bool>>;

TEST(ChunkReader, MemoryStreamsAndFiles) {
    const std::vector<char> ten{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const std::vector<char> none;
    EXPECT_EQ(chunksOf({DataSource(ten), 4}), (Chunks{{4, false}, {4, false}, {2, true}}));
    // Memory has a known size, so the second chunk of five is already marked as the last.
    EXPECT_EQ(chunksOf({DataSource(ten), 5}), (Chunks{{5, false}, {5, true}}));
    EXPECT_EQ(chunksOf({DataSource(ten.data(), 10), 20}), (Chunks{{10, true}}));
    // Empty input still gives one chunk, empty and last, so a consumer that finishes on the last
    // flag gets its signal.
    EXPECT_EQ(chunksOf({DataSource(none), 4}), (Chunks{{0, true}}));

    std::istringstream stream5(std::string(ten.begin(), ten.end()));
    // A stream shows its end only when a read comes up short. After two full chunks of five an
    // empty last one follows, while chunks of four end with the short read of two bytes.
    EXPECT_EQ(chunksOf({DataSource(stream5), 5}), (Chunks{{5, false}, {5, false}, {0, true}}));
    std::istringstream stream4(std::string(ten.begin(), ten.end()));
    EXPECT_EQ(chunksOf({DataSource(stream4), 4}), (Chunks{{4, false}, {4, false}, {2, true}}));

    orvo::testing::TempDir dir;
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // reader opens the file.
    std::ofstream(dir / "ten.bin") << "0123456789";
    EXPECT_EQ(chunksOf({DataSource(dir / "ten.bin"), 6}), (Chunks{{6, false}, {4, true}}));
    // A missing file does not throw here; it reads like an empty one.
    EXPECT_EQ(chunksOf({DataSource(dir / "missing.bin"), 6}), (Chunks{{0, true}}));

    DataSourceChunkReader reader(DataSource(ten), 3);
    auto chunk = reader.next();
    EXPECT_EQ(std::string(chunk.data, chunk.size), "012");
    chunk = reader.next();
    EXPECT_EQ(std::string(chunk.data, chunk.size), "345");

    try {
        // The constructor itself rejects a chunk size of 0, before any call of next().
        DataSourceChunkReader zero(DataSource(ten), 0);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "DataSourceChunkReader error: chunk size must be greater than 0");
    }
}

TEST(DataSourceBytes, EveryAlternativeWhole) {
    const std::vector<char> bytes{'a', 'b', 'c'};
    auto text = [](const DataSourceBytes& b) { return std::string(b.data(), b.size()); };
    EXPECT_EQ(text(DataSource(bytes).bytes()), "abc");
    EXPECT_EQ(text(DataSource(bytes.data() + 1, 2).bytes()), "bc");
    std::istringstream in("skip-rest");
    // Reading starts at the stream's current position: after the five characters of "skip-" only
    // "rest" is left.
    in.ignore(5);
    EXPECT_EQ(text(DataSource(in).bytes()), "rest");
    orvo::testing::TempDir dir;
    std::ofstream(dir / "f") << "file";
    EXPECT_EQ(text(DataSource(dir / "f").bytes()), "file");

    std::istringstream failed("x");
    // The stream holds data, but a failure already set on it has to be reported and not taken for
    // empty input.
    failed.setstate(std::ios::failbit);
    try {
        readDataSourceStream(failed);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "DataSourceChunkReader error: invalid input stream");
    }
}

TEST(DataSink, EveryAlternative) {
    std::vector<char> bytes;
    std::string text;
    std::ostringstream stream;
    orvo::testing::TempDir dir;
    DataSink sinks[] = {DataSink(bytes), DataSink(text), DataSink(stream), DataSink(dir / "out.bin")};
    // The sinks are still alive when the targets are read below, so writeToSink() has to finish
    // each one and not leave that to a destructor.
    for (auto& sink : sinks) writeToSink(sink, "signature", 9);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "signature");
    EXPECT_EQ(text, "signature");
    EXPECT_EQ(stream.str(), "signature");
    std::ifstream in(dir / "out.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "signature");

    // Until it is finished a stream sink has written nothing.
    std::ostringstream pending;
    DataSink sink(pending);
    sink.prepare(4);
    EXPECT_TRUE(pending.str().empty());

    DataSink unopenable(dir / "missing" / "out.bin");
    // prepare() does not touch the file, so the missing directory goes unnoticed until finish()
    // tries to open it.
    unopenable.prepare(1);
    EXPECT_THROW(unopenable.finish(), std::ios_base::failure);
}

}  // namespace
}  // namespace nuvex::orvo::crypto
