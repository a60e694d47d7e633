#include "packcore/unzipper.h"

#include "entry_path.h"
#include "filesystem.h"
#include "headers.h"

#include "packcore/zip_error.h"
#include "utils/buffer_stream.h"
#include "utils/exception.h"
#include "utils/text.h"

#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/stream.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <unistd.h>
#include <zlib.h>

namespace nuvex::orvo::zip {
namespace {

// Entry data passes through buffers of this size on its way to the caller;
// 1 KiB buffers halve the reading speed (bench/packcore_bench.cpp).
constexpr std::size_t kReadBufferSize = 64 * 1024;
// The end-record search reads the tail backwards in blocks of this size.
constexpr std::size_t kSearchBlock = 64 * 1024;

constexpr std::uint32_t kNoVolume = std::numeric_limits<std::uint32_t>::max();

struct EntryInfo {
    std::uint64_t offset = 0;          // of the local header, in its volume
    std::uint64_t compressedSize = 0;  // 0 for a deflated entry: up to the stream's end
    // What the content must not outgrow: an entry that inflates past it is
    // damaged (or a bomb), and is refused before more is written.
    std::uint64_t uncompressedSize = 0;
    std::uint32_t volume = 0;
    // From the central directory: the local header's CRC is 0 when the values
    // follow the data in a descriptor.
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
};

struct DirectoryInfo {
    std::uint64_t offset = 0;  // where it is, any prefix included
    std::uint64_t entries = 0;
    // Bytes before the archive's own start, which the recorded offsets do
    // not count.
    std::uint64_t prefix = 0;
};

// Small archives of repetitive files may always expand this far.
constexpr std::uint64_t kMinOutputBudget = 1 << 20;

std::array<char, 4> signatureBytes(std::uint32_t signature) {
    std::array<char, 4> bytes;
    std::memcpy(bytes.data(), &signature, 4);
    return bytes;
}

// The start of the last occurrence of `signature` lying wholly inside
// [begin, end), the one nearest the end; nothing when there is none or the
// stream fails. Same result as stepping back one byte at a time.
std::optional<std::uint64_t> searchBackward(std::istream& in, std::uint32_t signature, std::uint64_t end,
                                            std::uint64_t begin = 0) {
    const auto wanted = signatureBytes(signature);
    std::vector<char> block;
    std::uint64_t high = end;
    while (high >= begin + 4) {
        const std::uint64_t low = high - begin > kSearchBlock ? high - kSearchBlock : begin;
        block.resize(static_cast<std::size_t>(high - low));
        in.clear();
        in.seekg(static_cast<std::streamoff>(low));
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (!in) return std::nullopt;
        for (std::size_t i = block.size() - 4 + 1; i-- > 0;) {
            if (std::equal(wanted.begin(), wanted.end(), block.begin() + static_cast<std::ptrdiff_t>(i)))
                return low + i;
        }
        if (low == begin) break;
        // Keep three bytes so that a signature across the boundary is found.
        high = low + 3;
    }
    return std::nullopt;
}

bool signatureAt(std::istream& in, std::uint64_t position, std::uint32_t signature) {
    std::array<char, 4> bytes{};
    in.clear();
    in.seekg(static_cast<std::streamoff>(position));
    in.read(bytes.data(), 4);
    return in && bytes == signatureBytes(signature);
}

bool isAscii(const std::string& bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u16string decodeName(const std::string& raw, std::uint16_t flags, CyrillicEncoding encoding) {
    if (flags & kFlagUtf8Name) return fromUtf8(raw);
    // Both code pages extend ASCII; most names need no table at all.
    if (isAscii(raw)) return std::u16string(raw.begin(), raw.end());
    return toWide(encoding == CyrillicEncoding::Oem ? kCodePage866 : kCodePage1251, raw);
}

// Reads the ZIP64 extended information the way the format lays it out: only
// the values whose classic field holds the marker are present, in the order
// uncompressed size, compressed size, local header offset, disk number.
class Zip64Reader {
public:
    explicit Zip64Reader(const ExtraFields& extras) {
        const auto it = extras.find(kZip64ExtraId);
        if (it != extras.end()) data_ = &it->second;
    }

    std::optional<std::uint64_t> next(std::size_t width) {
        if (!data_ || position_ + width > data_->size()) return std::nullopt;
        std::uint64_t value = 0;
        std::memcpy(&value, data_->data() + position_, width);
        position_ += width;
        return value;
    }

private:
    const std::vector<char>* data_ = nullptr;
    std::size_t position_ = 0;
};

// The raw-deflate inflater of one entry.
class UnzipHelper {
public:
    UnzipHelper() {
        if (inflateInit2(&zs_, -15) != Z_OK) ORVO_THROW(Exception(Error::InflateFailed));
    }
    ~UnzipHelper() { inflateEnd(&zs_); }
    UnzipHelper(const UnzipHelper&) = delete;
    UnzipHelper& operator=(const UnzipHelper&) = delete;

    // Inflates `input` through `buffer` into `emit`, folding the output into
    // `crc`; true once the deflate stream has ended.
    template <class Emit>
    bool inflate(char* input, std::size_t size, std::vector<char>& buffer, Emit&& emit, std::uint32_t& crc) {
        zs_.next_in = reinterpret_cast<Bytef*>(input);
        zs_.avail_in = static_cast<uInt>(size);
        int result;
        do {
            zs_.next_out = reinterpret_cast<Bytef*>(buffer.data());
            zs_.avail_out = static_cast<uInt>(buffer.size());
            result = ::inflate(&zs_, Z_NO_FLUSH);
            if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR)
                ORVO_THROW(Exception(Error::InflateFailed));
            const std::size_t produced = buffer.size() - zs_.avail_out;
            crc = static_cast<std::uint32_t>(
                crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(produced)));
            emit(buffer.data(), produced);
        } while (zs_.avail_out == 0 && result != Z_STREAM_END);
        return result == Z_STREAM_END;
    }

private:
    z_stream zs_{};
};

// The directory as found: where its offset says, or, when nothing is there
// and the archive stands behind a prefix, right before the record that
// follows it (the end record or the ZIP64 one), every offset shifted by the
// prefix. Only one volume can have a prefix.
DirectoryInfo withPrefix(std::istream& in, DirectoryInfo directory, std::uint64_t size,
                         std::uint64_t followingRecord) {
    if (directory.entries == 0 || signatureAt(in, directory.offset, ZipCentralDirectoryHeader::kSignature))
        return directory;
    if (size > followingRecord) return directory;
    const std::uint64_t start = followingRecord - size;
    if (start <= directory.offset || !signatureAt(in, start, ZipCentralDirectoryHeader::kSignature))
        return directory;
    directory.prefix = start - directory.offset;
    directory.offset = start;
    return directory;
}

[[noreturn]] void refuse(Error error, const std::string& detail,
                         const boost::source_location& where = BOOST_CURRENT_LOCATION) {
    boost::throw_exception(Exception(error) << SpecificErrorMessage(detail), where);
}

}  // namespace

class Unzipper::Impl {
public:
    Impl(std::istream& in, CyrillicEncoding encoding, const UnzipLimits& limits)
        : current_(&in), encoding_(encoding), limits_(limits) {
        load();
    }

    Impl(const std::filesystem::path& archive, CyrillicEncoding encoding, const UnzipLimits& limits)
        : path_(archive), lastExtension_(archive.extension()), encoding_(encoding), limits_(limits) {
        openCurrentFile();
        load();
    }

    std::set<std::u16string> getFileNames() const;
    void readFileContent(const std::u16string& name, std::ostream& out);
    void unzipToPath(const std::filesystem::path& folder);

private:
    void load();
    DirectoryInfo findZipCentralDirectoryInfo();
    void scanfilesInfo(const DirectoryInfo& directory);

    std::string getFileExtension(std::uint32_t volume) const;
    void openDisk(std::uint32_t volume);
    void openCurrentFile();

    std::size_t readData(char* buffer, std::size_t size, std::uint64_t& remaining, bool bounded);
    std::uint32_t inflateEntry(std::uint64_t size, std::ostream& out);
    std::uint32_t copyEntry(std::uint64_t size, std::ostream& out);
    // Writes uncompressed bytes of the entry being read, within the budget.
    void emit(std::ostream& out, const char* data, std::size_t size);
    void extractEntry(const std::u16string& name, const std::filesystem::path& target);

    std::filesystem::path path_;  // empty for a caller's stream
    std::filesystem::path lastExtension_;
    std::ifstream file_;
    std::uint32_t volumeCount_ = 1;
    std::uint32_t currentVolume_ = 0;
    std::istream* current_ = nullptr;
    CyrillicEncoding encoding_;
    std::map<std::u16string, EntryInfo> entries_;
    std::vector<char> inBuffer_;
    std::vector<char> outBuffer_;
    UnzipLimits limits_;
    // Entry data never reaches into the central directory: on its volume it
    // ends where the directory starts.
    std::uint32_t directoryVolume_ = 0;
    std::uint64_t directoryStart_ = 0;
    std::uint64_t archiveSize_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t budget_ = 0;
    // The recorded size of the entry being read, and what is left of it.
    std::uint64_t entrySize_ = 0;
    std::uint64_t entryRoom_ = 0;
    const std::u16string* reading_ = nullptr;
};

void Unzipper::Impl::load() {
    const DirectoryInfo directory = findZipCentralDirectoryInfo();
    directoryVolume_ = currentVolume_;
    directoryStart_ = directory.offset;
    scanfilesInfo(directory);
    // The archive's size, every volume counted, is what the ratio bounds.
    if (!path_.empty()) {
        for (std::uint32_t volume = 0; volume + 1 < volumeCount_; ++volume) {
            std::error_code ec;
            std::filesystem::path other = path_;
            other.replace_extension(getFileExtension(volume));
            const auto size = std::filesystem::file_size(other, ec);
            if (!ec) archiveSize_ += size;
        }
    }
    const std::uint64_t ratioBound = archiveSize_ > std::numeric_limits<std::uint64_t>::max() /
                                                        std::max<std::uint64_t>(limits_.maxRatio, 1)
                                         ? std::numeric_limits<std::uint64_t>::max()
                                         : archiveSize_ * limits_.maxRatio;
    budget_ = std::min(limits_.maxTotalSize, std::max(ratioBound, kMinOutputBudget));
}

void Unzipper::Impl::emit(std::ostream& out, const char* data, std::size_t size) {
    if (size > entryRoom_) {
        refuse(Error::InvalidFormat, (reading_ ? toUtf8(*reading_) : std::string()) +
                                         ": the content grows past its recorded size of " +
                                         std::to_string(entrySize_) + " bytes");
    }
    entryRoom_ -= size;
    if (size > budget_ - std::min(written_, budget_)) {
        refuse(Error::FileTooBig, (reading_ ? toUtf8(*reading_) : std::string()) +
                                      ": uncompressed output beyond " + std::to_string(budget_) + " bytes");
    }
    written_ += size;
    out.write(data, static_cast<std::streamsize>(size));
}

DirectoryInfo Unzipper::Impl::findZipCentralDirectoryInfo() {
    std::istream& in = *current_;
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (!in || size < 0) ORVO_THROW(Exception(Error::InvalidFormat));

    const auto endPosition = searchBackward(in, ZipCentralDirectoryEndHeader::kSignature, size);
    if (!endPosition) ORVO_THROW(Exception(Error::InvalidFormat));
    in.clear();
    in.seekg(static_cast<std::streamoff>(*endPosition));
    ZipCentralDirectoryEndBlock end;
    if (!end.read(in)) ORVO_THROW(Exception(Error::InvalidFormat));
    const auto& eh = end.header();

    currentVolume_ = eh.diskNumber;
    volumeCount_ = eh.diskNumber + 1u;
    archiveSize_ = static_cast<std::uint64_t>(size);
    DirectoryInfo directory{eh.centralDirectoryOffset, eh.totalEntries};
    std::uint64_t directorySize = eh.centralDirectorySize;

    // A saturated field says that the real value may be in the ZIP64 end
    // record. Only the offset makes that record mandatory: an archive with
    // exactly 65535 entries is a plain one.
    const bool offsetInZip64 = eh.centralDirectoryOffset == kZip64Marker32;
    const bool saturated = offsetInZip64 || eh.totalEntries == kZip64Marker16 ||
                           eh.entriesOnDisk == kZip64Marker16 || eh.centralDirectorySize == kZip64Marker32;
    if (!saturated) return withPrefix(in, directory, directorySize, *endPosition);

    const std::uint64_t locatorSize = sizeof(Zip64CentralDirectoryEndLocator);
    std::optional<std::uint64_t> locatorPosition;
    if (*endPosition >= locatorSize &&
        signatureAt(in, *endPosition - locatorSize, Zip64CentralDirectoryEndLocator::kSignature))
        locatorPosition = *endPosition - locatorSize;
    else if (offsetInZip64)
        locatorPosition = searchBackward(in, Zip64CentralDirectoryEndLocator::kSignature, *endPosition);
    if (!locatorPosition) {
        if (offsetInZip64) ORVO_THROW(Exception(Error::InvalidFormat));
        return withPrefix(in, directory, directorySize, *endPosition);
    }
    in.clear();
    in.seekg(static_cast<std::streamoff>(*locatorPosition));
    Zip64CentralDirectoryEndLocatorBlock locator;
    if (!locator.read(in)) ORVO_THROW(Exception(Error::InvalidFormat));

    // The ZIP64 end record is where the locator says; failing that, the
    // nearest one before the locator.
    const std::uint64_t recordSize = sizeof(Zip64CentralDirectoryEndHeader);
    const std::uint64_t said = locator.header().zip64EndOffset;
    std::optional<std::uint64_t> recordPosition;
    if (said + recordSize <= *locatorPosition &&
        signatureAt(in, said, Zip64CentralDirectoryEndHeader::kSignature))
        recordPosition = said;
    else
        recordPosition = searchBackward(in, Zip64CentralDirectoryEndHeader::kSignature, *locatorPosition);
    if (!recordPosition) ORVO_THROW(Exception(Error::InvalidFormat));
    in.clear();
    in.seekg(static_cast<std::streamoff>(*recordPosition));
    Zip64CentralDirectoryEndBlock zip64End;
    if (!zip64End.read(in)) ORVO_THROW(Exception(Error::InvalidFormat));

    directory.offset = zip64End.header().centralDirectoryOffset;
    directory.entries = zip64End.header().totalEntries;
    directorySize = zip64End.header().centralDirectorySize;
    return withPrefix(in, directory, directorySize, *recordPosition);
}

void Unzipper::Impl::scanfilesInfo(const DirectoryInfo& directory) {
    std::istream& in = *current_;
    in.clear();
    in.seekg(static_cast<std::streamoff>(directory.offset));
    ZipCentralDirectoryBlock block;
    for (std::uint64_t i = 0; i < directory.entries; ++i) {
        if (!block.read(in)) ORVO_THROW(Exception(Error::InvalidFormat));
        const auto& h = block.header();

        EntryInfo entry;
        Zip64Reader zip64(block.extras());
        entry.uncompressedSize = h.uncompressedSize;
        if (h.uncompressedSize == kZip64Marker32) {
            if (const auto value = zip64.next(8)) entry.uncompressedSize = *value;
        }
        entry.compressedSize = h.compressedSize;
        if (h.compressedSize == kZip64Marker32) {
            const auto value = zip64.next(8);
            if (!value) ORVO_THROW(Exception(Error::InvalidFormat));
            entry.compressedSize = *value;
        }
        entry.offset = h.localHeaderOffset;
        if (h.localHeaderOffset == kZip64Marker32) {
            const auto value = zip64.next(8);
            if (!value) ORVO_THROW(Exception(Error::InvalidFormat));
            entry.offset = *value;
        }
        entry.volume = h.diskNumberStart;
        if (h.diskNumberStart == kZip64Marker16) {
            if (const auto value = zip64.next(4)) entry.volume = static_cast<std::uint32_t>(*value);
        }
        if (directory.prefix && entry.offset > std::numeric_limits<std::uint64_t>::max() - directory.prefix)
            ORVO_THROW(Exception(Error::InvalidFormat));
        entry.offset += directory.prefix;
        entry.crc = h.crc32;
        entry.method = h.compression;
        entry.flags = h.flags;

        std::u16string name = decodeName(block.name(), h.flags, encoding_);
        if (!name.empty() && name.back() == u'/') continue;  // a folder entry
        // A later entry of the same name wins.
        entries_[std::move(name)] = entry;
    }
}

std::string Unzipper::Impl::getFileExtension(std::uint32_t volume) const {
    if (volume >= volumeCount_) ORVO_THROW(Exception(Error::ReadFailed));
    if (volume == volumeCount_ - 1) return lastExtension_.string();
    char extension[16];
    std::snprintf(extension, sizeof extension, ".z%02u", static_cast<unsigned>(volume + 1));
    return extension;
}

void Unzipper::Impl::openDisk(std::uint32_t volume) {
    if (volume == currentVolume_) return;
    if (path_.empty()) ORVO_THROW(Exception(Error::ReadFailed));
    const std::string extension = getFileExtension(volume);
    file_.close();
    currentVolume_ = kNoVolume;
    path_.replace_extension(extension);
    openCurrentFile();
    currentVolume_ = volume;
}

void Unzipper::Impl::openCurrentFile() {
    file_.open(path_, std::ios::in | std::ios::binary);
    if (!file_.is_open()) ORVO_THROW(Exception(Error::FileNotFound) << SpecificErrorMessage(path_.string()));
    current_ = &file_;
}

std::size_t Unzipper::Impl::readData(char* buffer, std::size_t size, std::uint64_t& remaining, bool bounded) {
    if (bounded && remaining == 0) return 0;
    const std::size_t wanted =
        bounded ? static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining)) : size;
    for (;;) {
        std::size_t room = wanted;
        if (currentVolume_ == directoryVolume_) {
            // What lies beyond is the central directory, never content.
            const std::streamoff at = current_->tellg();
            const std::uint64_t position = at < 0 ? directoryStart_ : static_cast<std::uint64_t>(at);
            if (position >= directoryStart_) {
                refuse(Error::ReadFailed, (reading_ ? toUtf8(*reading_) : std::string()) +
                                              ": data runs into the central directory");
            }
            room = static_cast<std::size_t>(std::min<std::uint64_t>(room, directoryStart_ - position));
        }
        current_->read(buffer, static_cast<std::streamsize>(room));
        const auto count = static_cast<std::size_t>(current_->gcount());
        if (count > 0) {
            if (bounded) remaining -= count;
            return count;
        }
        // The data goes on at the start of the next volume; past the last
        // one (a truncated archive) this throws.
        openDisk(currentVolume_ + 1);
    }
}

std::uint32_t Unzipper::Impl::inflateEntry(std::uint64_t size, std::ostream& out) {
    UnzipHelper helper;
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    // A deflated entry recorded with size 0 runs to the end of its stream.
    const bool bounded = size != 0;
    std::uint64_t remaining = size;
    for (;;) {
        const std::size_t count = readData(inBuffer_.data(), inBuffer_.size(), remaining, bounded);
        if (count == 0) break;
        if (helper.inflate(
                inBuffer_.data(), count, outBuffer_,
                [&](const char* data, std::size_t produced) { emit(out, data, produced); }, crc))
            break;
    }
    return crc;
}

std::uint32_t Unzipper::Impl::copyEntry(std::uint64_t size, std::ostream& out) {
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::uint64_t remaining = size;
    for (;;) {
        const std::size_t count = readData(inBuffer_.data(), inBuffer_.size(), remaining, true);
        if (count == 0) break;
        crc = static_cast<std::uint32_t>(
            crc32(crc, reinterpret_cast<const Bytef*>(inBuffer_.data()), static_cast<uInt>(count)));
        emit(out, inBuffer_.data(), count);
    }
    return crc;
}

std::set<std::u16string> Unzipper::Impl::getFileNames() const {
    std::set<std::u16string> names;
    for (const auto& entry : entries_) names.insert(names.end(), entry.first);
    return names;
}

void Unzipper::Impl::readFileContent(const std::u16string& name, std::ostream& out) {
    const auto it = entries_.find(name);
    if (it == entries_.end()) refuse(Error::FileNotFound, toUtf8(name));
    const EntryInfo& entry = it->second;
    // Anything else would reach the caller as raw bytes posing as content.
    if ((entry.flags & kFlagEncrypted) || (entry.method != kMethodStored && entry.method != kMethodDeflated))
        refuse(Error::InvalidFormat, toUtf8(name));

    openDisk(entry.volume);
    std::istream& in = *current_;
    // A failure of an earlier read must not spoil this one.
    in.clear();
    in.seekg(static_cast<std::streamoff>(entry.offset));
    if (!in) refuse(Error::ReadFailed, toUtf8(name));
    ZipLocalFileBlock local;
    if (!local.read(in)) ORVO_THROW(Exception(Error::InvalidFormat));
    if (local.header().compression != entry.method || (local.header().flags & kFlagEncrypted))
        refuse(Error::InvalidFormat, toUtf8(name));
    // A recorded size that reaches past the directory's start would hand
    // the directory's bytes out as content.
    if (entry.volume == directoryVolume_) {
        const std::streamoff dataStart = in.tellg();
        if (dataStart < 0 || static_cast<std::uint64_t>(dataStart) > directoryStart_ ||
            entry.compressedSize > directoryStart_ - static_cast<std::uint64_t>(dataStart))
            refuse(Error::ReadFailed, toUtf8(name) + ": data runs into the central directory");
    }
    reading_ = &it->first;
    entrySize_ = entryRoom_ = entry.uncompressedSize;

    if (inBuffer_.empty()) {
        inBuffer_.resize(kReadBufferSize);
        outBuffer_.resize(kReadBufferSize);
    }
    const std::uint32_t crc = entry.method == kMethodDeflated ? inflateEntry(entry.compressedSize, out)
                                                              : copyEntry(entry.compressedSize, out);
    out.flush();
    if (crc != entry.crc) refuse(Error::InvalidFormat, toUtf8(name));
}

void Unzipper::Impl::extractEntry(const std::u16string& name, const std::filesystem::path& target) {
    namespace io = boost::iostreams;
    // An existing file is replaced by a new one rather than truncated: file
    // systems that see a truncated file rewritten (ext4, XFS) write it back
    // at close, which makes overwriting an extracted tree several times
    // slower than extracting it. It also leaves other hard links of the old
    // file alone. O_NOFOLLOW: a link that appears at the target is never
    // written through.
    // Whatever keeps the unlink from working, open reports.
    ::unlink(target.c_str());
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        throw std::ios_base::failure("cannot open " + target.string(),
                                     std::error_code(errno, std::generic_category()));
    io::stream<io::file_descriptor_sink> out(io::file_descriptor_sink(fd, io::close_handle),
                                             static_cast<std::streamsize>(kReadBufferSize));
    out.exceptions(std::ios::failbit | std::ios::badbit);
    readFileContent(name, out);
    // Closing reports what the last writes could not; a file that was not
    // written completely must not pass as extracted.
    out.close();
}

void Unzipper::Impl::unzipToPath(const std::filesystem::path& folder) {
    createDirectory(folder);
    for (const auto& entry : entries_) {
        const std::string utf8Name = toUtf8(entry.first);
        const auto resolved = resolveEntryPath(utf8Name);
        if (!resolved) refuse(Error::InvalidFormat, utf8Name);

        // Every part of the path that already exists must be what it seems:
        // a link there could lead anywhere.
        std::filesystem::path target = folder;
        bool existing = true;
        for (const auto& component : resolved->components) {
            target /= component;
            if (!existing) continue;
            std::error_code ec;
            const auto status = std::filesystem::symlink_status(target, ec);
            if (std::filesystem::is_symlink(status)) refuse(Error::InvalidFormat, utf8Name);
            if (status.type() == std::filesystem::file_type::not_found) existing = false;
        }
        if (resolved->folder) {
            createDirectory(target);
            continue;
        }
        createDirectory(target.parent_path());
        extractEntry(entry.first, target);
    }
}

Unzipper::Unzipper(std::istream& in, CyrillicEncoding encoding, const UnzipLimits& limits)
    : impl_(std::make_unique<Impl>(in, encoding, limits)) {}

Unzipper::Unzipper(const std::filesystem::path& archive, CyrillicEncoding encoding, const UnzipLimits& limits)
    : impl_(std::make_unique<Impl>(archive, encoding, limits)) {}

Unzipper::~Unzipper() = default;

std::set<std::u16string> Unzipper::getFileNames() const {
    return impl_->getFileNames();
}

void Unzipper::readFileContent(const std::u16string& name, std::ostream& out) const {
    impl_->readFileContent(name, out);
}

void Unzipper::unzipToPath(const std::filesystem::path& folder) const {
    impl_->unzipToPath(folder);
}

std::set<std::u16string> getZipFileNames(const std::vector<char>& bytes) {
    ConstBufferRefStream stream(bytes);
    return Unzipper(stream, CyrillicEncoding::Oem).getFileNames();
}

}  // namespace nuvex::orvo::zip
