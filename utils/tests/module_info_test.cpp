/*
 * Tests what ModuleInfoImpl::moduleInfo reports for real build outputs, for damaged copies of one
 * library and for ELF images assembled byte by byte. The assembled images let one machine cover
 * both ELF classes and byte orders, and let a test choose the owner, type and text of the note.
 * Most versions are compared as text, where a missing one reads "absent". Files are written to a
 * temporary folder and closed before the lookup reads them.
 */
#include "utils/module_info.h"

#include "version_probe.h"

#include "testing/temp_dir.h"
#include "testing/tree_paths.h"
#include "utils/file.h"
#include "utils/system_category.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace nuvex::orvo {
namespace {

namespace fs = std::filesystem;

const ModuleInfoImpl& impl() {
    return ModuleInfoImpl::instance();
}

// A missing version becomes a word, so one text comparison checks both presence and value and
// prints readably on failure.
std::string versionText(const std::optional<ModuleVersion>& v) {
    return v ? toString(*v) : "absent";
}

// EXPECT rather than ASSERT, so one run reports each field that is wrongly present. `what` names
// the input, as the caller loops over many.
void expectAllAbsent(const ModuleInfo& info, const std::string& what) {
    EXPECT_FALSE(info.fileVersion) << what;
    EXPECT_FALSE(info.productVersion) << what;
    EXPECT_FALSE(info.productName) << what;
    EXPECT_FALSE(info.internalName) << what;
    EXPECT_FALSE(info.companyName) << what;
}

TEST(ModuleInfo, EmptyPathDescribesTheProgramThatAsks) {
    const ModuleInfo info = impl().moduleInfo({});
    EXPECT_EQ(versionText(info.fileVersion), ORVO_TEST_PROJECT_VERSION);
    EXPECT_EQ(versionText(info.productVersion), ORVO_TEST_PROJECT_VERSION);
    EXPECT_EQ(info.productName, ORVO_TEST_PRODUCT_NAME);
    EXPECT_EQ(info.internalName, "utils_tests");
    EXPECT_EQ(info.companyName, ORVO_TEST_COMPANY_NAME);
}

TEST(ModuleInfo, LibraryWithoutCompanyName) {
    const ModuleInfo byPath = impl().moduleInfo(testing::buildPath("lib/libutils_version_probe.so"));
    EXPECT_EQ(versionText(byPath.fileVersion), ORVO_TEST_PROJECT_VERSION);
    EXPECT_EQ(byPath.productName, ORVO_TEST_PRODUCT_NAME);
    EXPECT_EQ(byPath.internalName, "utils_version_probe");
    // The missing key must give an absent optional, not an empty string.
    EXPECT_FALSE(byPath.companyName);

    // Asked from inside the library, the empty path means the library.
    const ModuleInfo fromInside = probe::probeModuleInfo();
    EXPECT_EQ(fromInside.internalName, "utils_version_probe");
    EXPECT_EQ(fromInside.fileVersion, byPath.fileVersion);
}

// Error codes compare by category object: a shared library must see the
// program's categories, not copies of its own.
TEST(ModuleInfo, SharedLibrariesShareTheFoundationsCategories) {
    EXPECT_EQ(&probe::probeWin32Category(), &win32Category());
}

TEST(ModuleInfo, FilesWithoutARecordGiveEveryFieldAbsent) {
    testing::TempDir dir;
    // The cut files below are prefixes of this library, which does have a record, so only the
    // missing bytes can make their fields absent.
    const std::vector<char> probe = readFile(testing::buildPath("lib/libutils_version_probe.so"));
    // Writes the first `length` bytes, which must not exceed probe.size(). The temporary stream
    // closes at the end of its statement, so the file is complete when the path is returned.
    const auto write = [&](const std::string& name, std::size_t length) {
        std::ofstream(dir / name, std::ios::binary).write(probe.data(), static_cast<std::streamsize>(length));
        return dir / name;
    };
    std::ofstream(dir / "text.txt") << "not a program file\n";
    // Beyond a library with no record, these are a missing file, a folder, plain text and cuts at
    // telling places: 16 bytes end after the ELF identification, 64 after a whole ELF64 header
    // whose section table is then out of reach.
    const fs::path cases[] = {
        testing::buildPath("lib/libutils_plain_probe.so"),
        dir / "missing.so",
        dir.path(),
        dir / "text.txt",
        write("empty.so", 0),
        write("ident.so", 16),
        write("header.so", 64),
        write("half.so", probe.size() / 2),
        // The section table sits at the end of the file.
        write("tail.so", probe.size() - 1),
    };
    for (const auto& path : cases) expectAllAbsent(impl().moduleInfo(path), path.string());
}

// A minimal ELF file of either class and byte order holding one note
// section with the given note.
std::string buildElf(bool is64, bool littleEndian, const std::string& owner, std::uint32_t type,
                     const std::string& desc) {
    // Appends the low `width` bytes of the value in the target's byte order, whatever the host's.
    // For 0x0102 and width 2 the shifts are 0, 8 in little endian (02 01) and 8, 0 in big endian
    // (01 02).
    const auto put = [&](std::string& out, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (littleEndian ? i : width - 1 - i);
            out.push_back(static_cast<char>((value >> shift) & 0xff));
        }
    };
    // Addresses, offsets and section sizes take 8 bytes in ELF64 and 4 in ELF32; the other fields
    // written below have the same width in both.
    const int word = is64 ? 8 : 4;
    // Rounds the length up to a multiple of four: 5 becomes 8, and 8 stays 8.
    const auto pad = [](std::string& s) { s.resize((s.size() + 3) / 4 * 4, '\0'); };

    std::string note;
    // The sizes count the owner's terminating zero but not the padding. "ORVO" is recorded as 5,
    // so the owner ends at byte 17 of the note and the text starts at 20.
    put(note, owner.size() + 1, 4);
    put(note, desc.size(), 4);
    put(note, type, 4);
    note += owner;
    note.push_back('\0');
    pad(note);
    note += desc;
    pad(note);

    const std::uint64_t headerSize = is64 ? 64 : 52;
    const std::uint64_t entrySize = is64 ? 64 : 40;
    std::string elf = "\177ELF";
    // Class, byte order and format version follow the magic; the rest of the 16 identification
    // bytes stay zero.
    elf += static_cast<char>(is64 ? 2 : 1);
    elf += static_cast<char>(littleEndian ? 1 : 2);
    elf += '\x01';
    elf.resize(16, '\0');
    put(elf, 3, 2);  // shared object
    put(elf, 0, 2);
    put(elf, 1, 4);
    put(elf, 0, word);  // entry
    put(elf, 0, word);  // program headers
    // The section table comes last, after the header and the note. This offset must match the
    // order in which the parts are appended below.
    put(elf, headerSize + note.size(), word);
    put(elf, 0, 4);
    put(elf, headerSize, 2);
    put(elf, 0, 2);
    put(elf, 0, 2);
    put(elf, entrySize, 2);
    // Two sections, and index 0 for the name table, meaning there is none: a reader has to find
    // the note by section type, not by name.
    put(elf, 2, 2);
    put(elf, 0, 2);
    elf += note;
    elf.append(entrySize, '\0');  // the null section
    put(elf, 0, 4);
    put(elf, 7, 4);  // SHT_NOTE
    put(elf, 2, word);
    put(elf, 0, word);
    // The note's bytes start right after the file header; the size that follows includes the
    // padding.
    put(elf, headerSize, word);
    put(elf, note.size(), word);
    put(elf, 0, 4);
    put(elf, 0, 4);
    put(elf, 4, word);
    put(elf, 0, word);
    return elf;
}

TEST(ModuleInfo, ReadsRecordsOfEveryClassAndByteOrder) {
    using namespace std::string_literals;
    testing::TempDir dir;
    // The `s` suffix keeps the embedded zeros that separate the entries; a plain C string would
    // end at the first one. "Future" is a key that must be passed over without losing those after
    // it, and "5.6" must come back with its missing parts as zeros.
    const std::string desc =
        "FileVersion=1.2.3.4\0ProductVersion=5.6\0Future=x\0ProductName=Продукт\0"
        "InternalName=probe\0CompanyName=Компания\0"s;
    struct Case {
        bool is64;
        bool littleEndian;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        // Each case overwrites the same file, so a result remembered by path would fail from the
        // second case on or go unnoticed only where the values agree.
        const fs::path path = dir / "probe.so";
        std::ofstream(path, std::ios::binary) << buildElf(c.is64, c.littleEndian, "ORVO", 1, desc);
        const ModuleInfo info = impl().moduleInfo(path);
        const std::string what = std::string(c.is64 ? "ELF64 " : "ELF32 ") + (c.littleEndian ? "LE" : "BE");
        EXPECT_EQ(versionText(info.fileVersion), "1.2.3.4") << what;
        EXPECT_EQ(versionText(info.productVersion), "5.6.0.0") << what;
        EXPECT_EQ(info.productName, "Продукт") << what;
        EXPECT_EQ(info.internalName, "probe") << what;
        EXPECT_EQ(info.companyName, "Компания") << what;
    }
}

TEST(ModuleInfo, ForeignOrMalformedNotesAreNotRecords) {
    using namespace std::string_literals;
    testing::TempDir dir;
    // `named` separates two outcomes: a foreign note is ignored whole, so the name is absent too,
    // while a malformed version loses only itself. A part may be at most 65535, so 1.65536 is
    // refused and 65535.0 is read as 65535.0.0.0, even without a closing zero.
    struct Case {
        const char* what;
        std::string owner;
        std::uint32_t type;
        std::string desc;
        const char* fileVersion;
        bool named;
    } cases[] = {
        {"another owner", "GNU", 1, "FileVersion=1.2.3.4\0InternalName=x"s, "absent", false},
        {"another type", "ORVO", 2, "FileVersion=1.2.3.4\0InternalName=x"s, "absent", false},
        {"five numbers", "ORVO", 1, "FileVersion=1.2.3.4.5\0InternalName=x"s, "absent", true},
        {"number too big", "ORVO", 1, "FileVersion=1.65536\0InternalName=x"s, "absent", true},
        {"empty part", "ORVO", 1, "FileVersion=1..2\0InternalName=x"s, "absent", true},
        {"no terminator", "ORVO", 1, "InternalName=x\0FileVersion=65535.0"s, "65535.0.0.0", true},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / "note.so";
        std::ofstream(path, std::ios::binary) << buildElf(true, true, c.owner, c.type, c.desc);
        const ModuleInfo info = impl().moduleInfo(path);
        EXPECT_EQ(versionText(info.fileVersion), c.fileVersion) << c.what;
        EXPECT_EQ(info.internalName.has_value(), c.named) << c.what;
    }
}

}  // namespace
}  // namespace nuvex::orvo
