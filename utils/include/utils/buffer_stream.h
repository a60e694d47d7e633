// Seekable Boost.Iostreams devices over a caller's bytes, so that a byte
// buffer can serve as a standard stream without a copy.
//
// BasicConstBufferRefDevice reads a caller's byte range; BasicBufferRefDevice
// reads and writes a caller's vector and grows it when writing past its end.
// The caller keeps the buffer alive and unmoved while the stream lives. A seek
// outside [0, size] throws Exception (std::errc::invalid_seek) from "seek".
//
//   ConstBufferRefStream in(bytes);            // std::istream over `bytes`
//   BufferRefStream out(vector);               // std::iostream over `vector`
#pragma once

#include "utils/exception.h"

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/positioning.hpp>
#include <boost/iostreams/stream.hpp>

#include <cstdint>
#include <ios>
#include <system_error>
#include <vector>

namespace nuvex::orvo {

namespace detail {
// The new position, or false when it lies outside [0, size] or `way` is not
// a direction.
bool seekTarget(std::uint32_t position, std::uint32_t size, boost::iostreams::stream_offset offset,
                std::ios_base::seekdir way, std::uint32_t& target);
}  // namespace detail

template <class Ch>
class BasicConstBufferRefDevice {
public:
    using char_type = Ch;
    struct category : boost::iostreams::input_seekable, boost::iostreams::device_tag {};

    BasicConstBufferRefDevice(const Ch* data, std::size_t size)
        : data_(data), size_(static_cast<std::uint32_t>(size)) {}

    std::streamsize read(Ch* s, std::streamsize n) {
        const std::streamsize left = size_ - position_;
        if (left <= 0) return -1;
        const std::streamsize count = n < left ? n : left;
        std::copy(data_ + position_, data_ + position_ + count, s);
        position_ += static_cast<std::uint32_t>(count);
        return count;
    }

    std::streampos seek(boost::iostreams::stream_offset off, std::ios_base::seekdir way) {
        if (!detail::seekTarget(position_, size_, off, way, position_))
            ORVO_THROW(Exception(std::make_error_code(std::errc::invalid_seek)));
        return position_;
    }

private:
    const Ch* data_;
    std::uint32_t size_;
    std::uint32_t position_ = 0;
};

template <class Ch>
class BasicBufferRefDevice {
public:
    using char_type = Ch;
    using category = boost::iostreams::seekable_device_tag;

    explicit BasicBufferRefDevice(std::vector<Ch>& buffer) : buffer_(&buffer) {}

    std::streamsize read(Ch* s, std::streamsize n) {
        const std::streamsize left = static_cast<std::streamsize>(buffer_->size()) - position_;
        if (left <= 0) return -1;
        const std::streamsize count = n < left ? n : left;
        std::copy(buffer_->data() + position_, buffer_->data() + position_ + count, s);
        position_ += static_cast<std::uint32_t>(count);
        return count;
    }

    std::streamsize write(const Ch* s, std::streamsize n) {
        const std::size_t inside =
            std::min<std::size_t>(static_cast<std::size_t>(n), buffer_->size() - position_);
        std::copy(s, s + inside, buffer_->begin() + position_);
        buffer_->insert(buffer_->end(), s + inside, s + n);
        position_ += static_cast<std::uint32_t>(n);
        return n;
    }

    std::streampos seek(boost::iostreams::stream_offset off, std::ios_base::seekdir way) {
        if (!detail::seekTarget(position_, static_cast<std::uint32_t>(buffer_->size()), off, way, position_))
            ORVO_THROW(Exception(std::make_error_code(std::errc::invalid_seek)));
        return position_;
    }

private:
    std::vector<Ch>* buffer_;
    std::uint32_t position_ = 0;
};

// Read-only std::istream over a byte vector (its bytes at construction) or range.
class ConstBufferRefStream : public boost::iostreams::stream<BasicConstBufferRefDevice<char>> {
public:
    explicit ConstBufferRefStream(const std::vector<char>& bytes)
        : ConstBufferRefStream(bytes.data(), bytes.size()) {}
    ConstBufferRefStream(const char* data, std::size_t size)
        : boost::iostreams::stream<BasicConstBufferRefDevice<char>>(
              BasicConstBufferRefDevice<char>(data, size)) {}
};

// Read-write std::iostream over a caller's vector.
class BufferRefStream : public boost::iostreams::stream<BasicBufferRefDevice<char>> {
public:
    explicit BufferRefStream(std::vector<char>& bytes)
        : boost::iostreams::stream<BasicBufferRefDevice<char>>(BasicBufferRefDevice<char>(bytes)) {}
};

}  // namespace nuvex::orvo
