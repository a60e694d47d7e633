// Writing ZIP archives.
//
// A Zipper writes an archive front to back onto a caller's output stream:
// each addFile appends one entry, stored or deflated, and finish appends the
// central directory and the end records. Entries carry version needed 20, zero
// times and dates, version made by 0x0300 and external attributes 0x80000000,
// so that the same input always gives the same bytes.
//
// With a seekable output the writer goes back to complete each local header;
// otherwise each entry's data is followed by a data descriptor. Offsets count
// from the stream's origin, so an archive may start anywhere in the stream.
// Failures throw Exception: "zip" codes for what the format cannot hold, and
// "win32" with the system error number when the output refuses a write.
//
// Ownership: the output stream is borrowed and must outlive the Zipper (its
// destructor may still write); an input stream is read only during addFile.
// Threads: a Zipper and its output belong to one thread at a time.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace nuvex::orvo::zip {

// Every value other than 1 acts as Zip.
enum class ZipType : int {
    Zip = 0,    // plain records; fails at the 32-bit and 65535-entry limits
    Zip64 = 1,  // ZIP64 records on every entry and at the end, whatever the sizes
};

class Zipper {
public:
    // Writes nothing yet.
    Zipper(std::ostream& out, ZipType type, bool seekable);
    // Finishes an unfinished archive; a failure of that is swallowed.
    ~Zipper();

    Zipper(const Zipper&) = delete;
    Zipper& operator=(const Zipper&) = delete;

    // Appends one entry named by the bytes of `name` (written unchanged) with
    // all that `in` delivers; an input that has already failed gives an empty
    // entry. `compress` deflates (method 8) instead of storing (method 0);
    // `utf8Name` sets the UTF-8 flag. With ZipType::Zip, throws ArchiveTooBig
    // for a 65536th entry or an entry starting at 4 GiB or later, and
    // FileTooBig for an entry of 4 GiB or more; a name longer than 65535 bytes
    // is InvalidFormat. After finish, throws AlreadyFinished.
    void addFile(const std::string& name, std::istream& in, bool compress, bool utf8Name);

    // Writes the central directory and the end records and flushes the
    // output. A second call throws AlreadyFinished and writes nothing.
    void finish();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nuvex::orvo::zip
