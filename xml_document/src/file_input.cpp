/*
 * Reads one open file in two ways: as a Xerces input source whose streams each start at offset
 * zero, or whole into a byte vector. The constructor opens and inspects the file before either can
 * be used. A read that fails during a parse is not thrown from the stream: its errno is stored in
 * the FileInput and the stream ends, so the caller has to call throwIfReadFailed after the parse.
 */
#include "file_input.h"

#include "utils/exception.h"
#include "xml_document/error.h"

#include <boost/exception/errinfo_file_name.hpp>
#include <sys/stat.h>
#include <xercesc/util/BinInputStream.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xml {
namespace {

// Reads the file from its start with pread: each stream has its own offset,
// so a parse that starts again needs no seek.
class FileStream : public BinInputStream {
public:
    // Borrows the descriptor and the error slot: both belong to the FileInput, and the stream
    // closes nothing.
    FileStream(int fd, int& readError) : fd_(fd), readError_(readError) {}

    XMLFilePos curPos() const override { return offset_; }

    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
        for (;;) {
            const ssize_t got = ::pread(fd_, toFill, maxToRead, static_cast<off_t>(offset_));
            if (got >= 0) {
                offset_ += static_cast<XMLFilePos>(got);
                return static_cast<XMLSize_t>(got);
            }
            // A signal interrupted the read before any byte came; the same offset is tried again.
            if (errno == EINTR) continue;
            // Ends the stream: the parse then fails or stops short, and the
            // document layer reports the read instead.
            if (readError_ == 0) readError_ = errno;
            // Zero is how a stream tells Xerces that the input has ended.
            return 0;
        }
    }

    const XMLCh* getContentType() const override { return nullptr; }

private:
    int fd_;
    int& readError_;
    XMLFilePos offset_ = 0;
};

}  // namespace

class FileInput::Source : public InputSource {
public:
    Source(int fd, int& readError) : InputSource(u""), fd_(fd), readError_(readError) {}

    // The parser that asks for the stream owns it and deletes it.
    BinInputStream* makeStream() const override { return new FileStream(fd_, readError_); }

private:
    int fd_;
    int& readError_;
};

FileInput::FileInput(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail(errno);
    struct stat status {};
    // A folder opens like a file; reading it is what fails.
    const int error = ::fstat(fd_, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    // A constructor that throws gets no destructor call, so the descriptor is closed here; the
    // error was saved first because close may change errno.
    if (error != 0) {
        ::close(fd_);
        fail(error);
    }
    regular_ = S_ISREG(status.st_mode);
    size_ = regular_ ? static_cast<std::size_t>(status.st_size) : 0;
    if (regular_) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    source_ = std::make_unique<Source>(fd_, readError_);
}

FileInput::~FileInput() {
    // The source goes before the descriptor that it refers to.
    source_.reset();
    if (fd_ >= 0) ::close(fd_);
}

const InputSource& FileInput::source() const {
    return *source_;
}

std::vector<char> FileInput::readAll() {
    std::vector<char> bytes;
    if (regular_) bytes.reserve(size_);
    char block[64 * 1024];
    for (;;) {
        // Moves the descriptor's own offset, which the streams' pread neither uses nor changes.
        const ssize_t got = ::read(fd_, block, sizeof block);
        if (got > 0) {
            bytes.insert(bytes.end(), block, block + got);
        } else if (got == 0) {
            return bytes;
        } else if (errno != EINTR) {
            fail(errno);
        }
    }
}

void FileInput::throwIfReadFailed() const {
    if (readError_ != 0) fail(readError_);
}

void FileInput::fail(int error) const {
    ORVO_THROW(Exception(Error::ParseFailed)
               << SpecificErrorMessage(path_.string() + ": " + std::strerror(error))
               << boost::errinfo_file_name(path_.string()) << boost::throw_function("Document"));
}

}  // namespace nuvex::orvo::xml
