/*
 * Gives one way to read from memory, a vector, a stream or a file, and one way to write to a
 * vector, a string, a stream or a file. Reading is either whole, through bytes, or in pieces
 * through DataSourceChunkReader. Writing takes two steps: prepare hands out a buffer, the caller
 * fills it, and finish delivers it.
 */
#include "crypto/data_source.h"

#include "utils/exception.h"
#include "utils/file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace nuvex::orvo::crypto {

DataSourceBytes DataSource::bytes() const {
    DataSourceBytes out;
    switch (source_.index()) {
        case 0:
            // Memory and vector sources are only borrowed, so they must outlive the result. Stream
            // and file data is held in buffer_, with range_ pointing into it.
            out.range_ = std::get<0>(source_);
            break;
        case 1: {
            const auto& bytes = std::get<1>(source_).get();
            out.range_ = {bytes.data(), bytes.size()};
            break;
        }
        case 2:
            out.buffer_ = readDataSourceStream(std::get<2>(source_).get());
            out.range_ = {out.buffer_.data(), out.buffer_.size()};
            break;
        default:
            out.buffer_ = readFile(std::get<3>(source_));
            out.range_ = {out.buffer_.data(), out.buffer_.size()};
            break;
    }
    return out;
}

// Reads from the current position to the end, so the stream has to be seekable: at position 4 of
// 10 it returns 6 bytes.
std::vector<char> readDataSourceStream(std::istream& in) {
    auto position = in.tellg();
    in.seekg(0, std::ios::end);
    auto end = in.tellg();
    in.seekg(position);
    if (!in || position < 0 || end < position)
        ORVO_THROW(std::runtime_error("DataSourceChunkReader error: invalid input stream"));
    std::vector<char> bytes(static_cast<std::size_t>(end - position));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The read may deliver fewer bytes than the positions suggest, so the vector is cut to what
    // arrived.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

DataSourceChunkReader::DataSourceChunkReader(const DataSource& source, std::size_t chunkSize)
    : chunkSize_(chunkSize) {
    if (chunkSize == 0)
        ORVO_THROW(std::runtime_error("DataSourceChunkReader error: chunk size must be greater than 0"));
    const auto& v = source.variant();
    switch (v.index()) {
        case 0:
            memory_ = std::get<0>(v);
            // In-memory sources return early: chunks point straight into them and no buffer is
            // needed.
            return;
        case 1:
            memory_ = {std::get<1>(v).get().data(), std::get<1>(v).get().size()};
            return;
        case 2:
            stream_ = &std::get<2>(v).get();
            break;
        default:
            file_.open(std::get<3>(v), std::ios::binary);
            stream_ = &file_;
            break;
    }
    buffer_.assign(chunkSize, 0);
}

DataChunk DataSourceChunkReader::next() {
    if (!stream_) {
        std::size_t remaining = memory_.size - offset_;
        DataChunk chunk{memory_.data + offset_, std::min(chunkSize_, remaining), chunkSize_ >= remaining};
        offset_ += chunk.size;
        return chunk;
    }
    // Ten bytes in chunks of 4 come as 4, 4 and a last 2. Eight bytes come as 4, 4 and an empty
    // last chunk, since a full read does not set the fail bit; in memory the second 4 is already
    // last. The next call overwrites buffer_, so a chunk must be used before it.
    stream_->read(buffer_.data(), static_cast<std::streamsize>(chunkSize_));
    return DataChunk{buffer_.data(), static_cast<std::size_t>(stream_->gcount()), stream_->fail()};
}

// Vector and string are resized and written in place, which replaces their old contents; the other
// sinks collect in pending_ until finish.
char* DataSink::prepare(std::size_t size) {
    switch (sink_.index()) {
        case 0: {
            auto& bytes = std::get<0>(sink_).get();
            bytes.resize(size);
            return bytes.data();
        }
        case 1: {
            auto& text = std::get<1>(sink_).get();
            text.resize(size);
            return text.data();
        }
        default:
            pending_.assign(size, 0);
            return pending_.data();
    }
}

void DataSink::finish() {
    if (sink_.index() == 2) {
        std::get<2>(sink_).get().write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    } else if (sink_.index() == 3) {
        std::ofstream out;
        out.exceptions(std::ios::failbit);
        out.open(std::get<3>(sink_), std::ios::binary | std::ios::trunc);
        out.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
        out.close();
    }
    pending_.clear();
}

void writeToSink(DataSink& sink, const char* data, std::size_t size) {
    char* buffer = sink.prepare(size);
    // An empty input may come with a null pointer, which memcpy does not allow even for size 0.
    if (size > 0) std::memcpy(buffer, data, size);
    sink.finish();
}

}  // namespace nuvex::orvo::crypto
