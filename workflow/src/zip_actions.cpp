/*
 * Packs entries into zip archives, in memory through `ArchiveBuilder` or directly into a file, and
 * unpacks archives held in memory. Both writers feed the zipper through `addEntries`, and both
 * readers open the archive with the limits made by `limitsOf`. A builder takes its `add` calls
 * first and then one `finish`, which gives its buffer away.
 */
#include "workflow/zip_actions.h"

#include "packcore/unzipper.h"
#include "packcore/zip_error.h"
#include "packcore/zipper.h"
#include "utils/buffer_stream.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/text.h"

#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/stream.hpp>

#include <limits>
#include <ostream>

namespace nuvex::orvo::workflow::zips {

namespace {

namespace io = boost::iostreams;

// Adds the entries of one entry value, depth first; other values add nothing.
void addEntries(zip::Zipper& zipper, const std::any& value) {
    if (const auto* entry = std::any_cast<std::shared_ptr<action::ZipEntry>>(&value)) {
        // A null entry is skipped without an error, so a list may contain gaps.
        if (!*entry) return;
        ConstBufferRefStream in((*entry)->content);
        zipper.addFile((*entry)->name, in, (*entry)->compress, true);
    } else if (const auto* list = std::any_cast<std::vector<std::any>>(&value)) {
        for (const auto& element : *list) addEntries(zipper, element);
    }
}

zip::UnzipLimits limitsOf(const ArchiveBounds& bounds) {
    // The total alone bounds the memory these archives end up in; a ratio
    // bound would refuse ordinary archives of very repetitive files.
    return zip::UnzipLimits{std::numeric_limits<std::uint64_t>::max(), bounds.maxTotalBytes};
}

}  // namespace

// The order of the members matters: the stream refers to `bytes` and the zipper to the stream, so
// each is built after what it uses and destroyed before it.
struct ArchiveBuilder::Impl {
    std::vector<char> bytes;
    BufferRefStream out{bytes};
    zip::Zipper zipper{out, zip::ZipType::Zip, true};
};

ArchiveBuilder::ArchiveBuilder() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, as std::unique_ptr needs in order to delete it.
ArchiveBuilder::~ArchiveBuilder() = default;

void ArchiveBuilder::add(const std::any& entries) {
    addEntries(impl_->zipper, entries);
}

std::vector<char> ArchiveBuilder::finish() {
    impl_->zipper.finish();
    // The zipper writes the end of the archive, then the flush pushes buffered output into
    // `bytes`. Moving the buffer out earlier could lose the tail.
    impl_->out.flush();
    return std::move(impl_->bytes);
}

void writeArchive(const platform::localuser::UserFiles& userFiles, const std::string& path,
                  const std::vector<std::any>& entries) {
    files::replaceFile(userFiles, path, false, [&](int fd) {
        // The stream leaves the descriptor open, so closing it stays with `replaceFile`.
        io::stream<io::file_descriptor> out(io::file_descriptor(fd, io::never_close_handle));
        {
            zip::Zipper zipper(out, zip::ZipType::Zip, true);
            for (const auto& entry : entries) addEntries(zipper, entry);
            zipper.finish();
        }
        out.flush();
        // Streams record a failed write in their state, so it is tested after the flush, when the
        // last bytes have gone out.
        if (!out) throw std::ios_base::failure("cannot write: " + path);
    });
}

std::vector<char> extract(const std::vector<char>& archive, const std::string& name,
                          const ArchiveBounds& bounds) {
    ConstBufferRefStream in(archive);
    zip::Unzipper unzipper(in, zip::CyrillicEncoding::Oem, limitsOf(bounds));
    std::u16string entry = fromUtf8(name);
    // An empty name picks the first entry in the order of `getFileNames`; only this case raises
    // NoFilesInZip.
    if (name.empty()) {
        const auto names = unzipper.getFileNames();
        if (names.empty()) ORVO_THROW(Exception(make_error_code(Error::NoFilesInZip)));
        entry = *names.begin();
    }
    std::vector<char> content;
    BufferRefStream out(content);
    unzipper.readFileContent(entry, out);
    out.flush();
    return content;
}

std::vector<std::shared_ptr<action::FileInfo>> readAll(const std::vector<char>& archive,
                                                       const ArchiveBounds& bounds) {
    ConstBufferRefStream in(archive);
    zip::Unzipper unzipper(in, zip::CyrillicEncoding::Oem, limitsOf(bounds));
    const auto names = unzipper.getFileNames();
    // Checked before any content is unpacked. The bound itself is allowed: with 100, an archive of
    // 100 entries passes and one of 101 is refused.
    if (names.size() > bounds.maxEntries) {
        ORVO_THROW(Exception(zip::Error::ArchiveTooBig)
                   << SpecificErrorMessage(std::to_string(names.size()) + " entries, more than " +
                                           std::to_string(bounds.maxEntries)));
    }
    std::vector<std::shared_ptr<action::FileInfo>> records;
    records.reserve(names.size());
    for (const auto& name : names) {
        auto record = std::make_shared<action::FileInfo>();
        record->name = toUtf8(name);
        BufferRefStream out(record->content);
        unzipper.readFileContent(name, out);
        // Flushed before the record is handed over, so its content is complete.
        out.flush();
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace nuvex::orvo::workflow::zips
