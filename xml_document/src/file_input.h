// A file as the parser's input, read in the scanner's blocks as the parse
// goes: the file is never held whole in memory beside its tree (a 20 MiB
// document was 21 MiB of the peak read whole first).
//
// The parse's bounds are scaled by the input's length, so the length must be
// known before the parse starts: a regular file's is its size when opened. A
// file of another kind (a pipe, a device) tells it only at its end and is
// read whole (readAll) for a parse of bytes.
//
// One parse at a time; the object outlives every parse of its source.
#pragma once

#include <xercesc/sax/InputSource.hpp>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nuvex::orvo::xml {

class FileInput {
public:
    // A file that does not open or is a folder: error 1 from "Document",
    // the path and the system's reason as SpecificErrorMessage, the path as
    // boost::errinfo_file_name.
    explicit FileInput(const std::filesystem::path& path);
    ~FileInput();
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    bool regular() const { return regular_; }
    // A regular file's size when it was opened.
    std::size_t size() const { return size_; }

    // The file from its start, each time the parser makes a stream of it
    // (a parse that starts again reads it again). A failed read ends the
    // stream; throwIfReadFailed tells it after the parse.
    const xercesc::InputSource& source() const;

    // The whole file, read to its end. A failed read: as throwIfReadFailed.
    std::vector<char> readAll();

    bool readFailed() const { return readError_ != 0; }
    // Error 1 as above when a read of the file failed.
    void throwIfReadFailed() const;

private:
    class Source;

    [[noreturn]] void fail(int error) const;

    std::filesystem::path path_;
    int fd_ = -1;
    bool regular_ = false;
    std::size_t size_ = 0;
    int readError_ = 0;  // errno of the first failed read
    std::unique_ptr<Source> source_;
};

}  // namespace nuvex::orvo::xml
