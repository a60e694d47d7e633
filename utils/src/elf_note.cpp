/*
 * Finds a note by walking the ELF section table: the identification bytes fix word size and byte
 * order, the header locates the table, and each note section is then read and searched in table
 * order. Decoder does no bounds checks of its own, so ElfFile::read and the size tests before each
 * access must come first. Damage in the header or table ends the search, while an unreadable note
 * section is skipped.
 */
#include "elf_note.h"

#include <fstream>

namespace nuvex::orvo {
namespace {

constexpr std::uint32_t kSectionTypeNote = 7;
// Bounds on what one look-up reads into memory; real files stay far below.
constexpr std::uint64_t kMaxSectionTable = 16u << 20;
constexpr std::uint64_t kMaxNoteSection = 1u << 20;

class ElfFile {
public:
    // If opening or seeking fails, size_ stays 0 and every read of at least one byte returns
    // false.
    explicit ElfFile(const std::filesystem::path& path) : in_(path, std::ios::binary) {
        if (in_.seekg(0, std::ios::end)) {
            const auto end = in_.tellg();
            if (end > 0) size_ = static_cast<std::uint64_t>(end);
        }
    }

    // Bytes [offset, offset + length) of the file, or false when they are not
    // all there.
    bool read(std::uint64_t offset, std::uint64_t length, std::string& out) {
        // Subtracting after the first test cannot wrap, whereas offset + length could overflow
        // with values taken from the file.
        if (offset > size_ || length > size_ - offset) return false;
        out.resize(length);
        // A short read earlier leaves eof and fail bits set, which would make later reads fail
        // too.
        in_.clear();
        if (!in_.seekg(static_cast<std::streamoff>(offset))) return false;
        in_.read(out.data(), static_cast<std::streamsize>(length));
        return static_cast<std::uint64_t>(in_.gcount()) == length;
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

// Fixed-size fields in the byte order the file declares.
struct Decoder {
    bool is64 = false;
    bool littleEndian = true;

    // Takes bytes from most to least significant: little-endian 34 12 is read at offset + 1, then
    // offset, giving 0x1234. The caller guarantees that offset + width lies within bytes.
    std::uint64_t get(const std::string& bytes, std::size_t offset, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t at = littleEndian ? offset + width - 1 - i : offset + i;
            value = (value << 8) | static_cast<unsigned char>(bytes[at]);
        }
        return value;
    }
    std::uint64_t u16(const std::string& b, std::size_t offset) const { return get(b, offset, 2); }
    std::uint64_t u32(const std::string& b, std::size_t offset) const { return get(b, offset, 4); }
    // A word of the file's class: 4 bytes in ELF32, 8 in ELF64.
    std::uint64_t word(const std::string& b, std::size_t offset32, std::size_t offset64) const {
        return is64 ? get(b, offset64, 8) : get(b, offset32, 4);
    }
};

std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

std::optional<std::string> findNote(const std::string& notes, std::uint64_t alignment, const Decoder& d,
                                    std::string_view owner, std::uint32_t type) {
    std::uint64_t pos = 0;
    // pos never exceeds the size here, thanks to the test that ends the loop body, so the
    // subtraction cannot wrap.
    while (notes.size() - pos >= 12) {
        const std::uint64_t nameSize = d.u32(notes, pos);
        const std::uint64_t descSize = d.u32(notes, pos + 4);
        const std::uint64_t noteType = d.u32(notes, pos + 8);
        const std::uint64_t nameAt = pos + 12;
        // With a name size of 5 at pos 0, the name ends at 17 and the description starts at 20 for
        // alignment 4, or 24 for 8.
        const std::uint64_t descAt = alignUp(nameAt + nameSize, alignment);
        // descAt is at or past the end of the name, so this also proves the name is in range
        // before it is viewed.
        if (descAt > notes.size() || descSize > notes.size() - descAt) return std::nullopt;
        std::string_view name(notes.data() + nameAt, nameSize);
        if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
        if (noteType == type && name == owner) return notes.substr(descAt, descSize);
        pos = alignUp(descAt + descSize, alignment);
        if (pos > notes.size()) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> readElfNote(const std::filesystem::path& path, std::string_view owner,
                                       std::uint32_t type) {
    ElfFile file(path);
    std::string header;
    if (!file.read(0, 16, header) || header.compare(0, 4, "\177ELF") != 0) return std::nullopt;
    Decoder d;
    if (header[4] != 1 && header[4] != 2) return std::nullopt;
    if (header[5] != 1 && header[5] != 2) return std::nullopt;
    d.is64 = header[4] == 2;
    d.littleEndian = header[5] == 1;
    if (!file.read(0, d.is64 ? 64 : 52, header)) return std::nullopt;

    const std::uint64_t tableAt = d.word(header, 0x20, 0x28);
    const std::uint64_t entrySize = d.u16(header, d.is64 ? 0x3A : 0x2E);
    std::uint64_t count = d.u16(header, d.is64 ? 0x3C : 0x30);
    // The minimum entry size keeps the field reads below inside an entry and the later division
    // away from zero.
    if (tableAt == 0 || entrySize < (d.is64 ? 64u : 40u)) return std::nullopt;

    std::string section;
    if (count == 0) {
        // Extended numbering: the first entry's size field holds the count.
        if (!file.read(tableAt, entrySize, section)) return std::nullopt;
        count = d.word(section, 0x14, 0x20);
    }
    // Dividing instead of multiplying keeps count * entrySize from overflowing before it is
    // compared.
    if (count > kMaxSectionTable / entrySize) return std::nullopt;
    std::string table;
    if (!file.read(tableAt, count * entrySize, table)) return std::nullopt;

    std::string notes;
    for (std::uint64_t i = 0; i < count; ++i) {
        section = table.substr(i * entrySize, entrySize);
        if (d.u32(section, 4) != kSectionTypeNote) continue;
        const std::uint64_t offset = d.word(section, 0x10, 0x18);
        const std::uint64_t size = d.word(section, 0x14, 0x20);
        // Any declared alignment other than 8 is treated as 4.
        const std::uint64_t alignment = d.word(section, 0x20, 0x30) == 8 ? 8 : 4;
        if (size > kMaxNoteSection || !file.read(offset, size, notes)) continue;
        if (auto desc = findNote(notes, alignment, d, owner, type)) return desc;
    }
    return std::nullopt;
}

}  // namespace nuvex::orvo
