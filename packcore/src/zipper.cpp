#include "packcore/zipper.h"

#include "headers.h"

#include "packcore/zip_error.h"
#include "utils/exception.h"
#include "utils/system_category.h"

#include <algorithm>
#include <cerrno>
#include <vector>
#include <zlib.h>

namespace nuvex::orvo::zip {
namespace {

// Input, deflate output and stored copies go through buffers of this size;
// nothing of an entry's content stays in memory beyond them. 4 KiB buffers
// cost about a tenth of the writing speed (bench/packcore_bench.cpp).
constexpr std::size_t kWriteBufferSize = 64 * 1024;

constexpr std::uint64_t kPlainLimit = kZip64Marker32;
constexpr std::size_t kPlainMaxEntries = 0xFFFF;

struct EntryData {
    std::uint32_t crc = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t compressedSize = 0;
};

// Ends the deflater on every path out of deflate().
struct DeflateStream {
    z_stream zs{};
    bool started = false;
    ~DeflateStream() {
        if (started) deflateEnd(&zs);
    }
};

}  // namespace

class Zipper::Impl {
public:
    Impl(std::ostream& out, ZipType type, bool seekable)
        : out_(&out), zip64_(type == ZipType::Zip64), seekable_(seekable) {
        // Offsets count from the stream's origin. An output that cannot tell
        // its position (a pipe) starts the count at 0; the count then goes on
        // by the bytes written, so such an output still gets right offsets.
        std::streamoff start = -1;
        try {
            start = out.tellp();
        } catch (const std::exception&) {
            // Some stream devices throw instead of answering -1.
        }
        position_ = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    }

    void addFile(const std::string& name, std::istream& in, bool compress, bool utf8Name);
    void finish();
    bool finished() const { return finished_; }

private:
    EntryData deflate(std::istream& in);
    EntryData store(std::istream& in);

    // Write and count; a refused write throws the system error from the
    // calling operation.
    using Where = boost::source_location;
    void write(const char* data, std::size_t size, const Where& where = BOOST_CURRENT_LOCATION);
    template <class BlockT>
    void writeBlock(BlockT& block, const Where& where = BOOST_CURRENT_LOCATION);
    void seekTo(std::uint64_t position, const Where& where = BOOST_CURRENT_LOCATION);
    void check(const Where& where);

    std::ostream* out_;
    bool zip64_;
    bool seekable_;
    bool finished_ = false;
    std::uint64_t position_ = 0;
    std::vector<ZipCentralDirectoryBlock> centralDirectory_;
    std::vector<char> inBuffer_;
    std::vector<char> outBuffer_;
};

void Zipper::Impl::check(const Where& where) {
    if (*out_) return;
    // The "zip" table has no code for a refused write: the system's number
    // says what happened (ENOSPC above all). A stream that failed without
    // an operating-system error reports EIO.
    const int error = errno != 0 ? errno : EIO;
    boost::throw_exception(Exception(std::error_code(error, win32Category())), where);
}

void Zipper::Impl::write(const char* data, std::size_t size, const Where& where) {
    if (size == 0) return;
    errno = 0;
    out_->write(data, static_cast<std::streamsize>(size));
    check(where);
    position_ += size;
}

template <class BlockT>
void Zipper::Impl::writeBlock(BlockT& block, const Where& where) {
    errno = 0;
    block.write(*out_);
    check(where);
    position_ += block.size();
}

void Zipper::Impl::seekTo(std::uint64_t position, const Where& where) {
    errno = 0;
    out_->seekp(static_cast<std::streamoff>(position));
    check(where);
    position_ = position;
}

EntryData Zipper::Impl::deflate(std::istream& in) {
    DeflateStream stream;
    // Raw deflate (no zlib wrapper), default level, window 2^15, memory level 8.
    if (deflateInit2(&stream.zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        ORVO_THROW(Exception(Error::DeflateFailed));
    stream.started = true;

    EntryData data;
    data.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    for (;;) {
        in.read(inBuffer_.data(), static_cast<std::streamsize>(inBuffer_.size()));
        const auto count = static_cast<std::size_t>(in.gcount());
        data.uncompressedSize += count;
        data.crc = static_cast<std::uint32_t>(
            crc32(data.crc, reinterpret_cast<const Bytef*>(inBuffer_.data()), static_cast<uInt>(count)));
        // The input's end is its failed state after a short read. Even an
        // input that delivers nothing gets a finished (2-byte) stream.
        const bool last = !in;
        stream.zs.next_in = reinterpret_cast<Bytef*>(inBuffer_.data());
        stream.zs.avail_in = static_cast<uInt>(count);
        do {
            stream.zs.next_out = reinterpret_cast<Bytef*>(outBuffer_.data());
            stream.zs.avail_out = static_cast<uInt>(outBuffer_.size());
            if (::deflate(&stream.zs, last ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR)
                ORVO_THROW(Exception(Error::DeflateFailed));
            const std::size_t produced = outBuffer_.size() - stream.zs.avail_out;
            write(outBuffer_.data(), produced);
            data.compressedSize += produced;
        } while (stream.zs.avail_out == 0);
        if (last) break;
    }
    stream.started = false;
    if (deflateEnd(&stream.zs) != Z_OK) ORVO_THROW(Exception(Error::DeflateFailed));
    return data;
}

EntryData Zipper::Impl::store(std::istream& in) {
    EntryData data;
    data.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    while (in) {
        in.read(inBuffer_.data(), static_cast<std::streamsize>(inBuffer_.size()));
        const auto count = static_cast<std::size_t>(in.gcount());
        data.crc = static_cast<std::uint32_t>(
            crc32(data.crc, reinterpret_cast<const Bytef*>(inBuffer_.data()), static_cast<uInt>(count)));
        data.uncompressedSize += count;
        write(inBuffer_.data(), count);
    }
    data.compressedSize = data.uncompressedSize;
    return data;
}

void Zipper::Impl::addFile(const std::string& name, std::istream& in, bool compress, bool utf8Name) {
    if (finished_) ORVO_THROW(Exception(Error::AlreadyFinished));
    // The name length field has 16 bits; a cut length would corrupt the archive.
    if (name.size() > 0xFFFF) ORVO_THROW(Exception(Error::InvalidFormat));
    // The plain end record counts entries in 16 bits and keeps offsets in 32;
    // refuse before writing anything rather than record a cut value.
    if (!zip64_ && centralDirectory_.size() >= kPlainMaxEntries) ORVO_THROW(Exception(Error::ArchiveTooBig));
    const std::uint64_t start = position_;
    if (!zip64_ && start >= kPlainLimit) ORVO_THROW(Exception(Error::ArchiveTooBig));

    if (inBuffer_.empty()) {
        inBuffer_.resize(kWriteBufferSize);
        outBuffer_.resize(kWriteBufferSize);
    }

    const std::uint16_t method = compress ? kMethodDeflated : kMethodStored;
    ZipLocalFileBlock local;
    auto& lh = local.header();
    lh.compression = method;
    local.name() = name;
    lh.fileNameLength = static_cast<std::uint16_t>(name.size());
    if (!seekable_) lh.flags |= kFlagDataDescriptor;
    if (seekable_ && zip64_) {
        // Reserve the field so that the rewritten header keeps its length.
        local.setZip64Value(1, 0);
        local.setZip64Value(0, 0);
    }
    if (utf8Name) lh.flags |= kFlagUtf8Name;
    writeBlock(local);

    const EntryData data = compress ? deflate(in) : store(in);

    if (!zip64_ && (data.uncompressedSize >= kPlainLimit || data.compressedSize >= kPlainLimit))
        ORVO_THROW(Exception(Error::FileTooBig));

    if (seekable_) {
        const std::uint64_t end = position_;
        lh.crc32 = data.crc;
        if (zip64_) {
            lh.compressedSize = kZip64Marker32;
            lh.uncompressedSize = kZip64Marker32;
            local.setZip64Value(0, data.uncompressedSize);
            local.setZip64Value(1, data.compressedSize);
        } else {
            lh.compressedSize = static_cast<std::uint32_t>(data.compressedSize);
            lh.uncompressedSize = static_cast<std::uint32_t>(data.uncompressedSize);
        }
        seekTo(start);
        writeBlock(local);
        seekTo(end);
    } else if (zip64_) {
        ZipDataDescriptorBlock<std::uint64_t> descriptor;
        descriptor.header().crc32 = data.crc;
        descriptor.header().compressedSize = data.compressedSize;
        descriptor.header().uncompressedSize = data.uncompressedSize;
        writeBlock(descriptor);
    } else {
        ZipDataDescriptorBlock<std::uint32_t> descriptor;
        descriptor.header().crc32 = data.crc;
        descriptor.header().compressedSize = static_cast<std::uint32_t>(data.compressedSize);
        descriptor.header().uncompressedSize = static_cast<std::uint32_t>(data.uncompressedSize);
        writeBlock(descriptor);
    }

    ZipCentralDirectoryBlock central;
    auto& ch = central.header();
    ch.compression = method;
    central.name() = name;
    ch.fileNameLength = static_cast<std::uint16_t>(name.size());
    ch.crc32 = data.crc;
    // The flags repeat the local header's: 7-Zip reports a header error when
    // bit 3 of a streamed entry is missing here.
    ch.flags = lh.flags;
    if (zip64_) {
        ch.localHeaderOffset = kZip64Marker32;
        ch.compressedSize = kZip64Marker32;
        ch.uncompressedSize = kZip64Marker32;
        central.setZip64Value(0, data.uncompressedSize);
        central.setZip64Value(1, data.compressedSize);
        central.setZip64Value(2, start);
    } else {
        ch.localHeaderOffset = static_cast<std::uint32_t>(start);
        ch.compressedSize = static_cast<std::uint32_t>(data.compressedSize);
        ch.uncompressedSize = static_cast<std::uint32_t>(data.uncompressedSize);
    }
    centralDirectory_.push_back(std::move(central));
}

void Zipper::Impl::finish() {
    if (finished_) ORVO_THROW(Exception(Error::AlreadyFinished));
    const std::uint64_t directoryStart = position_;
    if (!zip64_ && directoryStart >= kPlainLimit) ORVO_THROW(Exception(Error::ArchiveTooBig));
    std::uint64_t directorySize = 0;
    for (auto& block : centralDirectory_) directorySize += block.size();
    if (!zip64_ && directorySize >= kPlainLimit) ORVO_THROW(Exception(Error::ArchiveTooBig));

    for (auto& block : centralDirectory_) writeBlock(block);

    const std::uint64_t count = centralDirectory_.size();
    ZipCentralDirectoryEndBlock end;
    auto& eh = end.header();
    // A value too wide for its field is saturated, never cut: readers (7-Zip
    // above all) then take it from the ZIP64 end record.
    eh.entriesOnDisk = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kZip64Marker16));
    eh.totalEntries = eh.entriesOnDisk;
    eh.centralDirectorySize =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(directorySize, kZip64Marker32));
    if (zip64_) {
        eh.centralDirectoryOffset = kZip64Marker32;
        const std::uint64_t zip64EndPosition = position_;
        Zip64CentralDirectoryEndBlock zip64End;
        zip64End.header().entriesOnDisk = count;
        zip64End.header().totalEntries = count;
        zip64End.header().centralDirectorySize = directorySize;
        zip64End.header().centralDirectoryOffset = directoryStart;
        writeBlock(zip64End);
        Zip64CentralDirectoryEndLocatorBlock locator;
        locator.header().zip64EndOffset = zip64EndPosition;
        locator.header().totalDisks = 1;
        writeBlock(locator);
    } else {
        eh.centralDirectoryOffset = static_cast<std::uint32_t>(directoryStart);
    }
    writeBlock(end);
    errno = 0;
    out_->flush();
    check(BOOST_CURRENT_LOCATION);
    finished_ = true;
}

Zipper::Zipper(std::ostream& out, ZipType type, bool seekable)
    : impl_(std::make_unique<Impl>(out, type, seekable)) {}

Zipper::~Zipper() {
    if (impl_->finished()) return;
    try {
        impl_->finish();
    } catch (...) {
        // A destructor must not throw; callers who need to know call finish().
    }
}

void Zipper::addFile(const std::string& name, std::istream& in, bool compress, bool utf8Name) {
    impl_->addFile(name, in, compress, utf8Name);
}

void Zipper::finish() {
    impl_->finish();
}

}  // namespace nuvex::orvo::zip
