// The on-disk records of the ZIP format as the reader and the writer know
// them, and the small blocks that hold one record each and move it to and from
// a standard stream.
//
// The records are packed little-endian structures whose byte layout is the
// file format itself: never reorder or resize a field. A block owns its record,
// name, extra fields and comment by value; it belongs to one reader or writer
// at a time and has no locks.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace nuvex::orvo::zip {

static_assert(std::endian::native == std::endian::little, "the records are read and written as raw bytes");

// Marks a field whose value lives in the ZIP64 extended-information field
// (or, in the end record, in the ZIP64 end record).
inline constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t kZip64Marker16 = 0xFFFFu;

inline constexpr std::uint16_t kZip64ExtraId = 0x0001;

inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

#pragma pack(push, 1)

struct ZipLocalFileHeader {
    static constexpr std::uint32_t kSignature = 0x04034b50;
    std::uint32_t signature;
    std::uint16_t versionNeeded;
    std::uint16_t flags;
    std::uint16_t compression;
    std::uint16_t modificationTime;
    std::uint16_t modificationDate;
    std::uint32_t crc32;
    std::uint32_t compressedSize;
    std::uint32_t uncompressedSize;
    std::uint16_t fileNameLength;
    std::uint16_t extraFieldLength;
};

struct ZipCentralDirectoryHeader {
    static constexpr std::uint32_t kSignature = 0x02014b50;
    std::uint32_t signature;
    std::uint16_t versionMadeBy;
    std::uint16_t versionNeeded;
    std::uint16_t flags;
    std::uint16_t compression;
    std::uint16_t modificationTime;
    std::uint16_t modificationDate;
    std::uint32_t crc32;
    std::uint32_t compressedSize;
    std::uint32_t uncompressedSize;
    std::uint16_t fileNameLength;
    std::uint16_t extraFieldLength;
    std::uint16_t fileCommentLength;
    std::uint16_t diskNumberStart;
    std::uint16_t internalAttributes;
    std::uint32_t externalAttributes;
    std::uint32_t localHeaderOffset;
};

struct ZipCentralDirectoryEndHeader {
    static constexpr std::uint32_t kSignature = 0x06054b50;
    std::uint32_t signature;
    std::uint16_t diskNumber;
    std::uint16_t centralDirectoryDisk;
    std::uint16_t entriesOnDisk;
    std::uint16_t totalEntries;
    std::uint32_t centralDirectorySize;
    std::uint32_t centralDirectoryOffset;
    std::uint16_t commentLength;
};

// Written without an extensible data sector, and read without one.
struct Zip64CentralDirectoryEndHeader {
    static constexpr std::uint32_t kSignature = 0x06064b50;
    std::uint32_t signature;
    std::uint64_t recordSize;
    std::uint16_t versionMadeBy;
    std::uint16_t versionNeeded;
    std::uint32_t diskNumber;
    std::uint32_t centralDirectoryDisk;
    std::uint64_t entriesOnDisk;
    std::uint64_t totalEntries;
    std::uint64_t centralDirectorySize;
    std::uint64_t centralDirectoryOffset;
};

struct Zip64CentralDirectoryEndLocator {
    static constexpr std::uint32_t kSignature = 0x07064b50;
    std::uint32_t signature;
    std::uint32_t zip64EndDisk;
    std::uint64_t zip64EndOffset;
    std::uint32_t totalDisks;
};

// Always written and read with its (formally optional) signature.
template <class T>
struct ZipDataDescriptorHeader {
    static constexpr std::uint32_t kSignature = 0x08074b50;
    std::uint32_t signature;
    std::uint32_t crc32;
    T compressedSize;
    T uncompressedSize;
};

#pragma pack(pop)

static_assert(sizeof(ZipLocalFileHeader) == 30);
static_assert(sizeof(ZipCentralDirectoryHeader) == 46);
static_assert(sizeof(ZipCentralDirectoryEndHeader) == 22);
static_assert(sizeof(Zip64CentralDirectoryEndHeader) == 56);
static_assert(sizeof(Zip64CentralDirectoryEndLocator) == 20);
static_assert(sizeof(ZipDataDescriptorHeader<std::uint32_t>) == 16);
static_assert(sizeof(ZipDataDescriptorHeader<std::uint64_t>) == 24);

// One fixed-size record. read() is true when the whole record arrived and its
// signature is the record's own; a short read or another signature is false,
// never an exception.
template <class Header>
class Block {
public:
    Block() : header_{} {}

    virtual bool read(std::istream& in) {
        in.read(reinterpret_cast<char*>(&header_), sizeof(Header));
        return in && header_.signature == Header::kSignature;
    }

    virtual void write(std::ostream& out) {
        out.write(reinterpret_cast<const char*>(&header_), sizeof(Header));
    }

    Header& header() { return header_; }
    const Header& header() const { return header_; }

    // The bytes write() produces.
    std::uint64_t size() const { return sizeof(Header); }

protected:
    Header header_;
};

// Extra fields by header ID: an ID occurs once, and the fields are written in
// ascending ID order.
using ExtraFields = std::map<std::uint16_t, std::vector<char>>;

// Reads `length` bytes of extra fields into `fields`. Throws InvalidFormat
// (from "read") when the stream fails or a field runs past `length`; a tail
// too short for a field header is alignment padding and is skipped.
void readExtraFields(std::istream& in, std::uint16_t length, ExtraFields& fields);
void writeExtraFields(std::ostream& out, const ExtraFields& fields);
std::uint64_t extraFieldsSize(const ExtraFields& fields);

// A record followed by its name and extra fields: local and central headers.
template <class Header>
class FileBlock : public Block<Header> {
public:
    bool read(std::istream& in) override {
        name_.clear();
        extras_.clear();
        if (!Block<Header>::read(in)) return false;
        name_.resize(this->header_.fileNameLength);
        in.read(name_.data(), static_cast<std::streamsize>(name_.size()));
        if (!in) return false;
        readExtraFields(in, this->header_.extraFieldLength, extras_);
        return true;
    }

    // The name length is the caller's to set; the extra field length follows
    // the map whenever the map holds anything.
    void write(std::ostream& out) override {
        if (!extras_.empty())
            this->header_.extraFieldLength = static_cast<std::uint16_t>(extraFieldsSize(extras_));
        Block<Header>::write(out);
        out.write(name_.data(), static_cast<std::streamsize>(name_.size()));
        writeExtraFields(out, extras_);
    }

    std::uint64_t size() const { return sizeof(Header) + name_.size() + extraFieldsSize(extras_); }

    std::string& name() { return name_; }
    const std::string& name() const { return name_; }
    ExtraFields& extras() { return extras_; }
    const ExtraFields& extras() const { return extras_; }

    // ZIP64 extended information addressed by fixed slot: 0 uncompressed
    // size, 1 compressed size, 2 local header offset. This is how the writer
    // lays the field out (all slots from 0 upward, without gaps).
    std::optional<std::uint64_t> getZip64Value(unsigned slot) const {
        const auto it = extras_.find(kZip64ExtraId);
        if (it == extras_.end() || it->second.size() < (slot + 1) * 8u) return std::nullopt;
        std::uint64_t value;
        std::memcpy(&value, it->second.data() + slot * 8u, 8);
        return value;
    }

    void setZip64Value(unsigned slot, std::uint64_t value) {
        std::vector<char>& data = extras_[kZip64ExtraId];
        if (data.size() < (slot + 1) * 8u) data.resize((slot + 1) * 8u, 0);
        std::memcpy(data.data() + slot * 8u, &value, 8);
    }

protected:
    std::string name_;
    ExtraFields extras_;
};

class ZipLocalFileBlock : public FileBlock<ZipLocalFileHeader> {
public:
    ZipLocalFileBlock();
};

class ZipCentralDirectoryBlock : public FileBlock<ZipCentralDirectoryHeader> {
public:
    ZipCentralDirectoryBlock();

    bool read(std::istream& in) override;
    void write(std::ostream& out) override;
    std::uint64_t size() const { return FileBlock::size() + comment_.size(); }

    std::string& comment() { return comment_; }

private:
    std::string comment_;
};

class ZipCentralDirectoryEndBlock : public Block<ZipCentralDirectoryEndHeader> {
public:
    ZipCentralDirectoryEndBlock();

    bool read(std::istream& in) override;
    void write(std::ostream& out) override;
    std::uint64_t size() const { return Block::size() + comment_.size(); }

    std::string& comment() { return comment_; }

private:
    std::string comment_;
};

class Zip64CentralDirectoryEndBlock : public Block<Zip64CentralDirectoryEndHeader> {
public:
    Zip64CentralDirectoryEndBlock();
};

class Zip64CentralDirectoryEndLocatorBlock : public Block<Zip64CentralDirectoryEndLocator> {
public:
    Zip64CentralDirectoryEndLocatorBlock();
};

template <class T>
class ZipDataDescriptorBlock : public Block<ZipDataDescriptorHeader<T>> {
public:
    ZipDataDescriptorBlock() { this->header_.signature = ZipDataDescriptorHeader<T>::kSignature; }
};

}  // namespace nuvex::orvo::zip
