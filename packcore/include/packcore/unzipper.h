// Reading ZIP archives.
//
// An Unzipper builds the table of an archive's file entries once, from the
// central directory, and then lists their names, copies one entry's content
// into a stream, or extracts every entry below a folder. It reads stored and
// deflated entries, ZIP64 archives, and archives split into volumes (when
// opened by the path of the last volume, x.zip, beside x.z01, x.z02, ...).
// Every failure is an Exception of the "zip" category (see zip_error.h) with,
// where one belongs to it, the entry name or path as SpecificErrorMessage.
//
// Names are UTF-16. A name with the UTF-8 flag is decoded as UTF-8; any other
// name with the code page the caller picks: CP866 (the DOS Cyrillic page that
// Windows tools call "OEM") or CP1251 (the Windows Cyrillic "ANSI" page). The
// pages are fixed, so an archive lists the same on every machine.
//
// Ownership: a caller's stream is borrowed and must outlive the Unzipper, and
// nobody else may use it meanwhile. Threads: an Unzipper carries one stream
// position, so one object must not be used from two threads at once; separate
// objects are independent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace nuvex::orvo::zip {

// How names without the UTF-8 flag are decoded. Every value other than 0 acts
// as Ansi.
enum class CyrillicEncoding : int {
    Oem = 0,   // CP866
    Ansi = 1,  // CP1251
};

// How much an Unzipper writes out in all, so that a small archive cannot
// fill the disk (a bomb of nested or overlapping deflate streams): at most
// `maxRatio` times the archive's own size (never less than 1 MiB, so that
// small archives of very repetitive files read), and never more than
// `maxTotalSize`. Past the bound the read fails with FileTooBig.
struct UnzipLimits {
    // Above what deflate itself reaches for ordinary data, below what
    // overlapping entries make of a few kilobytes.
    std::uint64_t maxRatio = 100;
    std::uint64_t maxTotalSize = 4ull << 30;
};

class Unzipper {
public:
    // Reads the archive from `in`, which must allow seeking. Throws
    // InvalidFormat for data that is no readable archive. An archive behind
    // a prefix (a self-extractor's stub: bytes before the first record, the
    // directory's offsets counted from the archive's own start) reads as
    // the same archive without it.
    Unzipper(std::istream& in, CyrillicEncoding encoding, const UnzipLimits& limits = {});
    // Reads the archive file; for a split archive, the last volume (.zip).
    Unzipper(const std::filesystem::path& archive, CyrillicEncoding encoding, const UnzipLimits& limits = {});
    ~Unzipper();

    Unzipper(const Unzipper&) = delete;
    Unzipper& operator=(const Unzipper&) = delete;

    // All file entry names; folder entries (names ending in "/") are not
    // listed, and a name that occurs twice is listed once.
    std::set<std::u16string> getFileNames() const;

    // Writes the uncompressed content of the entry of exactly this name into
    // `out` and flushes it. Throws FileNotFound when there is no such entry,
    // ReadFailed when its data cannot be reached or would run into the
    // central directory, FileTooBig past the UnzipLimits, InflateFailed for a damaged
    // deflate stream, and InvalidFormat for a damaged header, a method other
    // than stored and deflated, an encrypted entry, or content whose CRC-32
    // differs from the recorded one. What `out` received before a failure stays
    // written.
    void readFileContent(const std::u16string& name, std::ostream& out) const;

    // Extracts every entry below `folder` (created with any missing parents),
    // in name order, overwriting existing files. "/" and "\" both separate
    // folders. A name that is absolute, starts with a drive ("C:"), climbs out
    // of the folder after "." and ".." are resolved, or would be written
    // through a symbolic link already in the folder is refused with
    // InvalidFormat before anything is written for it; entries extracted
    // before it stay on disk. A file that cannot be opened or written fails
    // with std::ios_base::failure.
    void unzipToPath(const std::filesystem::path& folder) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// The names of an archive held in memory, decoded with CyrillicEncoding::Oem.
std::set<std::u16string> getZipFileNames(const std::vector<char>& bytes);

}  // namespace nuvex::orvo::zip
