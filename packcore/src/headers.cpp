#include "headers.h"

#include "packcore/zip_error.h"
#include "utils/exception.h"

namespace nuvex::orvo::zip {
namespace {

std::uint16_t le16(const char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Reads `length` bytes of extra fields. Kept apart from readExtraFields so
// that the throw location names the operation.
void read(std::istream& in, std::uint16_t length, ExtraFields& fields) {
    if (length == 0) return;
    std::vector<char> bytes(length);
    in.read(bytes.data(), length);
    if (!in) ORVO_THROW(Exception(Error::InvalidFormat));
    std::size_t pos = 0;
    while (length - pos >= 4) {
        const std::uint16_t id = le16(bytes.data() + pos);
        const std::uint16_t size = le16(bytes.data() + pos + 2);
        pos += 4;
        if (size > length - pos) ORVO_THROW(Exception(Error::InvalidFormat));
        // A later field of the same ID replaces the earlier one.
        fields[id].assign(bytes.data() + pos, bytes.data() + pos + size);
        pos += size;
    }
}

}  // namespace

void readExtraFields(std::istream& in, std::uint16_t length, ExtraFields& fields) {
    read(in, length, fields);
}

void writeExtraFields(std::ostream& out, const ExtraFields& fields) {
    for (const auto& [id, data] : fields) {
        const std::uint16_t size = static_cast<std::uint16_t>(data.size());
        out.write(reinterpret_cast<const char*>(&id), 2);
        out.write(reinterpret_cast<const char*>(&size), 2);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
}

std::uint64_t extraFieldsSize(const ExtraFields& fields) {
    std::uint64_t size = 0;
    for (const auto& field : fields) size += 4 + field.second.size();
    return size;
}

ZipLocalFileBlock::ZipLocalFileBlock() {
    header_.signature = ZipLocalFileHeader::kSignature;
    header_.versionNeeded = 20;
}

// Version made by 0x0300 (UNIX) and external attributes 0x80000000 (a regular
// file with no permission bits) are what peers and update images expect
// byte for byte: keep them.
ZipCentralDirectoryBlock::ZipCentralDirectoryBlock() {
    header_.signature = ZipCentralDirectoryHeader::kSignature;
    header_.versionMadeBy = 0x0300;
    header_.versionNeeded = 20;
    header_.externalAttributes = 0x80000000u;
}

bool ZipCentralDirectoryBlock::read(std::istream& in) {
    comment_.clear();
    if (!FileBlock::read(in)) return false;
    comment_.resize(header_.fileCommentLength);
    in.read(comment_.data(), static_cast<std::streamsize>(comment_.size()));
    return static_cast<bool>(in);
}

void ZipCentralDirectoryBlock::write(std::ostream& out) {
    FileBlock::write(out);
    if (!comment_.empty()) out.write(comment_.data(), static_cast<std::streamsize>(comment_.size()));
}

ZipCentralDirectoryEndBlock::ZipCentralDirectoryEndBlock() {
    header_.signature = ZipCentralDirectoryEndHeader::kSignature;
}

bool ZipCentralDirectoryEndBlock::read(std::istream& in) {
    comment_.clear();
    if (!Block::read(in)) return false;
    comment_.resize(header_.commentLength);
    in.read(comment_.data(), static_cast<std::streamsize>(comment_.size()));
    return static_cast<bool>(in);
}

void ZipCentralDirectoryEndBlock::write(std::ostream& out) {
    Block::write(out);
    if (!comment_.empty()) out.write(comment_.data(), static_cast<std::streamsize>(comment_.size()));
}

Zip64CentralDirectoryEndBlock::Zip64CentralDirectoryEndBlock() {
    header_.signature = Zip64CentralDirectoryEndHeader::kSignature;
    header_.recordSize = 44;
    header_.versionMadeBy = 45;
    header_.versionNeeded = 45;
}

Zip64CentralDirectoryEndLocatorBlock::Zip64CentralDirectoryEndLocatorBlock() {
    header_.signature = Zip64CentralDirectoryEndLocator::kSignature;
}

}  // namespace nuvex::orvo::zip
