// Inputs and outputs of hashing, signing and encoding.
//
// A DataSource names input owned by the caller (a byte range, a byte
// vector, an input stream) or a file path; it is read whole (bytes()) or in
// chunks (DataSourceChunkReader) so that large files stream. A DataSink
// names where output goes (a byte vector, a text, an output stream or a file
// path): a writer asks it for a buffer of the final length, fills it and
// finishes it. Streams and files receive the bytes only when the sink is
// finished, so a failed writer leaves them untouched.
//
// Sources, sinks and readers refer to the caller's objects, which must
// outlive them; each belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace nuvex::orvo::crypto {

struct ByteRange {
    const char* data = nullptr;
    std::size_t size = 0;
};

class DataSourceBytes;

class DataSource {
public:
    // Alternatives in this order.
    using Variant = std::variant<ByteRange, std::reference_wrapper<const std::vector<char>>,
                                 std::reference_wrapper<std::istream>, std::filesystem::path>;

    DataSource(const char* data, std::size_t size) : source_(ByteRange{data, size}) {}
    DataSource(const std::vector<char>& bytes) : source_(std::cref(bytes)) {}
    DataSource(std::vector<char>&&) = delete;  // would dangle
    DataSource(std::istream& in) : source_(std::ref(in)) {}
    explicit DataSource(std::filesystem::path path) : source_(std::move(path)) {}

    const Variant& variant() const { return source_; }

    // The whole input as one range: memory in place, a stream from its
    // current position to its end (readDataSourceStream), a file whole
    // (readFile, whose errors propagate).
    DataSourceBytes bytes() const;

private:
    Variant source_;
};

// The bytes of a source, with the buffer that holds them when they had to be
// read; lives as long as the caller keeps it.
class DataSourceBytes {
public:
    const char* data() const { return range_.data; }
    std::size_t size() const { return range_.size; }

private:
    friend class DataSource;
    std::vector<char> buffer_;
    ByteRange range_;
};

// A stream from its current position to its end, in one read. A failed
// stream, or one whose end lies before its position, throws
// std::runtime_error "DataSourceChunkReader error: invalid input stream".
std::vector<char> readDataSourceStream(std::istream& in);

struct DataChunk {
    const char* data = nullptr;
    std::size_t size = 0;
    bool last = false;
};

class DataSourceChunkReader {
public:
    // chunkSize 0 throws std::runtime_error
    // "DataSourceChunkReader error: chunk size must be greater than 0". A
    // file that does not open gives one empty chunk marked last.
    DataSourceChunkReader(const DataSource& source, std::size_t chunkSize);

    // From memory, the chunk that reaches the end is marked last; from a
    // stream, the read that comes up short is, so a stream whose length is a
    // multiple of the chunk size ends with an empty last chunk.
    DataChunk next();

private:
    std::size_t chunkSize_;
    ByteRange memory_;
    std::size_t offset_ = 0;
    std::vector<char> buffer_;
    std::istream* stream_ = nullptr;
    std::ifstream file_;
};

class DataSink {
public:
    // Alternatives in this order.
    using Variant =
        std::variant<std::reference_wrapper<std::vector<char>>, std::reference_wrapper<std::string>,
                     std::reference_wrapper<std::ostream>, std::filesystem::path>;

    DataSink(std::vector<char>& bytes) : sink_(std::ref(bytes)) {}
    DataSink(std::string& text) : sink_(std::ref(text)) {}
    DataSink(std::ostream& out) : sink_(std::ref(out)) {}
    explicit DataSink(std::filesystem::path path) : sink_(std::move(path)) {}

    const Variant& variant() const { return sink_; }

    // A buffer of exactly `size` bytes for the writer: the vector or text
    // itself (resized), or a temporary one for streams and files.
    char* prepare(std::size_t size);
    // Hands a temporary buffer to the stream or file. A file is opened for
    // binary writing, truncated, with failbit exceptions on, so a file that
    // cannot be opened throws std::ios_base::failure.
    void finish();

private:
    Variant sink_;
    std::vector<char> pending_;
};

// Writes `bytes` into the sink and finishes it.
void writeToSink(DataSink& sink, const char* data, std::size_t size);

}  // namespace nuvex::orvo::crypto
