// File-backed binary leaves: the content sits in the file storage under an
// identifier, in a local file, or in memory, and is fetched only when asked
// for.
//
// One rule keeps the states consistent: whenever new content or a new source
// replaces the old one (a JSON or XML load, a merge, a copy, setValue), the
// old file identifier goes with it, so that a save with a files list never
// reports an old identifier for new content.
#include "value_items.h"

#include "crypto/hash.h"
#include "utils/base64.h"
#include "utils/exception.h"
#include "utils/file.h"
#include "utils/log.h"
#include "xml_document/document.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cerrno>
#include <fstream>
#include <unistd.h>

namespace nuvex::orvo::workflow {

namespace fs = std::filesystem;
using boost::uuids::uuid;

namespace {

constexpr std::string_view kLocalPathPrefix = "localPath:";
constexpr std::string_view kFilePrefix = "file:";

uuid newFileId() {
    // Version 4 from the system's cryptographic random source.
    return boost::uuids::random_generator()();
}

// Wraps a failure from the storage in the module's own download error. The identifier is appended
// to the message because the original text may not say which file was being fetched.
[[noreturn]] void throwDownloadError(const std::exception& e, const uuid& fileId) {
    const std::string message = std::string(e.what()) + ", fileId: " + boost::uuids::to_string(fileId);
    ORVO_LOG(error) << "download file error: " << message;
    ORVO_THROW(Exception(make_error_code(Error::DownloadFileError)) << SpecificErrorMessage(message));
}

// Where a "localPath:" value may lead: an existing regular file, named by an
// absolute path, resolved through any links so that what is read later is
// what was checked here.
std::optional<fs::path> resolveLocalFile(const fs::path& path, std::error_code& error) {
    // A relative path would resolve against the working directory of the process, which has
    // nothing to do with the document, so it is refused before the file system is touched.
    if (!path.is_absolute()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    // The error_code overloads report failure through `error` instead of throwing, and `canonical`
    // also fails when the path does not exist. The caller can therefore record a missing file as a
    // load result rather than abort the whole load.
    fs::path resolved = fs::canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    const auto status = fs::status(resolved, error);
    if (error) {
        return std::nullopt;
    }
    // Devices, pipes and sockets are turned away along with directories, since reading one might
    // block or never end. A directory gets its own code so the reported reason is more precise.
    if (!fs::is_regular_file(status)) {
        error = std::make_error_code(fs::is_directory(status) ? std::errc::is_a_directory
                                                              : std::errc::invalid_argument);
        return std::nullopt;
    }
    return resolved;
}

// A local file opened for the one whose document it is; its content is read
// from the descriptor, so what is read is what was opened with their rights.
class OpenedLocalFile {
public:
    // Takes ownership of the descriptor, which must be open: the destructor closes it
    // unconditionally. Copying is deleted because two owners would close the same number twice,
    // and the second close could hit an unrelated file. Items share one instance through a shared
    // pointer instead.
    explicit OpenedLocalFile(int fd) : fd_(fd) {}
    ~OpenedLocalFile() { ::close(fd_); }
    OpenedLocalFile(const OpenedLocalFile&) = delete;
    OpenedLocalFile& operator=(const OpenedLocalFile&) = delete;

    // The whole content, from its start; fails as the file reader does.
    std::vector<char> read(const fs::path& path) const {
        std::vector<char> bytes;
        char block[64 * 1024];
        // `pread` takes an explicit offset and leaves the descriptor's own position alone, so the
        // method can be const and each call starts from byte 0 again. A 150000-byte file may
        // arrive as 65536, 65536 and 18928 bytes, then 0 ends the loop. Shorter reads work too,
        // because `at` advances by what was actually received.
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(fd_, block, sizeof block, at);
            // A signal may interrupt the call before any data arrives; the same offset is simply
            // tried again.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0)
                ORVO_THROW(Exception(std::make_error_code(std::io_errc::stream))
                           << SpecificErrorMessage(path.string()));
            if (got == 0) return bytes;
            bytes.insert(bytes.end(), block, block + got);
            at += got;
        }
    }

private:
    const int fd_;
};

// Content can come from three places: `value_` holds bytes in memory, `pending_` names a source
// not yet saved (a local path or a storage identifier), and `fileId_` is the identifier the item
// is already known by. Loading and copying only set these; bytes are fetched by `value()` or read
// by `save`. Code that replaces the content has to keep the three in step.
class DocumentFileBinaryItem final : public DocumentBinaryItem {
public:
    DocumentFileBinaryItem(const document::IDocumentSchemaItem* schemaItem, DocumentItem* parent,
                           std::shared_ptr<IFileContentStorage> storage)
        : DocumentBinaryItem(schemaItem, parent), storage_(std::move(storage)) {}

    std::optional<std::vector<char>> value() const override {
        // Bytes once fetched are cached, so a later call touches neither the disk nor the storage,
        // and a change made to the file in between is not seen here.
        if (value_) {
            return value_;
        }
        if (const auto* local = std::get_if<fs::path>(&pending_)) {
            value_ = localFile_ ? localFile_->read(*local) : readFile(*local);
            return value_;
        }
        // A pending identifier outranks the stored one because it is the newer source. Without
        // either, or without a storage to ask, the item has no value, which is not treated as an
        // error.
        const uuid* fileId = std::get_if<uuid>(&pending_);
        if (fileId == nullptr && fileId_) {
            fileId = &*fileId_;
        }
        if (fileId == nullptr || !storage_) {
            return std::nullopt;
        }
        try {
            if (auto content = storage_->load(*fileId)) {
                value_ = std::move(content);
            }
        } catch (const Exception&) {
            // The module's own exceptions already carry their error code and pass unchanged; other
            // standard exceptions are turned into a download error.
            throw;
        } catch (const std::exception& e) {
            throwDownloadError(e, *fileId);
        }
        return value_;
    }

    void setValue(std::vector<char> bytes) override {
        // Equal bytes keep the current identifier and leave the item unmodified. The comparison
        // uses only bytes already in memory: nothing is fetched for it, so setting the same
        // content on an unfetched file still counts as a change.
        if (value_ && *value_ == bytes) {
            return;
        }
        value_ = std::move(bytes);
        pending_ = std::monostate{};
        fileId_.reset();
        markModified();
    }

    void setValue(const uuid& fileId) override {
        // Only a pending identifier is compared. Setting the identifier already held in `fileId_`
        // moves it to `pending_` and marks the item modified.
        if (const auto* pending = std::get_if<uuid>(&pending_); pending != nullptr && *pending == fileId) {
            return;
        }
        pending_ = fileId;
        value_.reset();
        fileId_.reset();
        markModified();
    }

    rapidjson::Value save(rapidjson::Document& document, std::vector<DocumentFileInfo>* files) override {
        auto& allocator = document.GetAllocator();
        // Without a files list there is nowhere to report a file, so the content itself goes into
        // the JSON as Base64, which may fetch it from the disk or the storage. No value gives JSON
        // null.
        if (files == nullptr) {
            const auto content = value();
            if (!content) {
                return rapidjson::Value();
            }
            const std::string text = toBase64(*content);
            return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
        }
        const bool hasPending = !std::holds_alternative<std::monostate>(pending_);
        // With neither an identifier nor a pending source, only bytes in memory can remain. Past
        // this block they are known to be present and non-empty, which the branch that
        // dereferences `value_` for a new file relies on.
        if (!fileId_ && !hasPending) {
            if (!value_) {
                return rapidjson::Value();
            }
            if (value_->empty()) {
                // Empty content is written as a reference to the nil identifier and adds no entry
                // to `files`, so it stays distinct from JSON null, which means no value at all.
                return reference(boost::uuids::uuid{}, document);
            }
        }
        if (const auto* local = std::get_if<fs::path>(&pending_)) {
            // `pending_` keeps the path after the save, so a repeated save comes through here
            // again and gives the file another new identifier.
            fileId_ = newFileId();
            DocumentFileInfo info;
            info.id = *fileId_;
            info.name = local->filename().string();
            // An already opened file is measured and hashed through its descriptor; going back to
            // the path would use the process's rights instead of the user's.
            if (localFile_) {
                const std::vector<char> bytes = localFile_->read(*local);
                info.size = bytes.size();
                info.sha256 = crypto::sha256(bytes.data(), bytes.size());
            } else {
                info.size = fs::file_size(*local);
                std::ifstream in(*local, std::ios::binary);
                if (!in) {
                    readFile(*local);  // throws with the file's name
                }
                // Hashing from the stream avoids holding the whole file in memory.
                info.sha256 = crypto::sha256(in);
            }
            info.content = *local;
            files->push_back(std::move(info));
        } else if (const auto* pendingId = std::get_if<uuid>(&pending_)) {
            // The identifier must be copied before `pending_` is cleared, because `pendingId`
            // points into that variant.
            fileId_ = *pendingId;
            pending_ = std::monostate{};
            files->push_back(DocumentFileInfo{*fileId_, std::nullopt, 0, {}, std::monostate{}});
        } else if (!fileId_) {
            fileId_ = newFileId();
            DocumentFileInfo info;
            info.id = *fileId_;
            info.size = value_->size();
            info.sha256 = crypto::sha256(value_->data(), value_->size());
            info.content = *value_;
            files->push_back(std::move(info));
        } else {
            // The file is already known by its identifier, so the entry carries only that. The
            // size of 0 and the blank hash are placeholders, not facts about the content.
            files->push_back(DocumentFileInfo{*fileId_, std::nullopt, 0, {}, std::monostate{}});
        }
        return reference(*fileId_, document);
    }

    void load(const rapidjson::Value& json, const LoadOptions& options) override {
        if (!json.IsNull() && !json.IsString()) {
            throwInvalidJsonValue();
        }
        // Null is read as empty text, so the prefix tests below need no special case; `substr`
        // clamps its length, so text shorter than a prefix just compares unequal.
        const std::string_view text =
            json.IsString() ? std::string_view(json.GetString(), json.GetStringLength()) : std::string_view();
        const bool localPath = text.substr(0, kLocalPathPrefix.size()) == kLocalPathPrefix;
        if (localPath && options.origin != JsonOrigin::User) {
            // Only the local user may make the service read a local file.
            ORVO_THROW(Exception(make_error_code(Error::InvalidJsonValue))
                       << TagErrorDocumentDataPath(path())
                       << SpecificErrorMessage("local file paths are accepted from the user interface only"));
        }
        // Decode before anything changes, so that bad Base64 keeps the item.
        std::optional<std::vector<char>> bytes;
        std::optional<uuid> fileId;
        if (text.substr(0, kFilePrefix.size()) == kFilePrefix) {
            fileId = boost::uuids::string_generator()(std::string(text.substr(kFilePrefix.size())));
        } else if (!localPath && !text.empty()) {
            bytes = fromBase64(text);
        }
        // From here on the old state is gone, so checks that can reject the input by throwing
        // belong above this line. Null and an empty string both leave the item empty, but only
        // null marks it modified.
        reset();
        if (json.IsNull()) {
            markModified();
        } else if (fileId) {
            // The identifier goes to `fileId_`, not `pending_`, as the document already refers to
            // this file. The item is marked modified only if the storage has the file cached or
            // there is no storage to ask.
            fileId_ = fileId;
            if (!storage_ || storage_->isCached(*fileId)) {
                markModified();
            }
        } else if (localPath) {
            // For "localPath:/tmp/a.txt" the ten characters of the prefix are dropped, leaving
            // "/tmp/a.txt".
            const fs::path written(std::string(text.substr(kLocalPathPrefix.size())));
            if (options.opener && *options.opener) {
                // Opened with the rights of the one whose document it is: a
                // file they may not reach is as missing as one that is not.
                const int fd = (*options.opener)(written.string());
                if (fd >= 0) {
                    // The item takes over the descriptor, and later reads use it rather than the
                    // path. `pending_` still records the path, for the file's name and for error
                    // messages.
                    localFile_ = std::make_shared<const OpenedLocalFile>(fd);
                    pending_ = written;
                    markModified();
                } else {
                    localFileError_ = document::LocalFileErrorInfo{
                        written, std::make_error_code(std::errc::no_such_file_or_directory)};
                }
            } else if (std::error_code error; auto resolved = resolveLocalFile(written, error)) {
                pending_ = std::move(*resolved);
                markModified();
            } else {
                // An unusable path does not fail the load. The error is kept, and `validate`
                // passes it on as the detail of the missing value.
                localFileError_ = document::LocalFileErrorInfo{written, error};
            }
        } else if (bytes) {
            value_ = std::move(bytes);
            markModified();
        }
    }

    void loadXml(const xml::Element& element) override {
        // Decoded into a local first, so a decoding failure leaves the item as it was.
        auto bytes = fromBase64(element.textContent());
        reset();
        value_ = std::move(bytes);
        markModified();
    }

    bool validate(const document::ValidationCallback& callback) const override {
        // An identifier or a pending source counts as a value without being fetched, so validation
        // does no file or storage access. Empty bytes on their own count as no value.
        if (fileId_ || !std::holds_alternative<std::monostate>(pending_) || (value_ && !value_->empty())) {
            return true;
        }
        document::ValidationDetails details;
        if (localFileError_) {
            details = *localFileError_;
        }
        callback(this, schemaItem(), make_error_code(Error::NoValue), details);
        return false;
    }

    void merge(const document::IDocumentItem& other) override {
        const auto* simple = other.asSimpleItem();
        const auto* binary = simple != nullptr ? simple->asBinaryItem() : nullptr;
        if (binary == nullptr) {
            return;
        }
        if (const auto* file = dynamic_cast<const DocumentFileBinaryItem*>(binary)) {
            // A merge never erases: another item that is not binary or has no content leaves this
            // one untouched, unlike `copyFrom`, which throws for the first and empties this item
            // for the second.
            if (!file->hasContent()) {
                return;
            }
            takeOver(*file);
        } else {
            // The value is obtained before `reset`, so if fetching it throws, this item keeps its
            // content.
            auto held = binary->value();
            if (!held) {
                return;
            }
            reset();
            value_ = std::move(held);
        }
        markModified();
    }

    void copyFrom(const document::IDocumentItem& other) override {
        const auto* simple = other.asSimpleItem();
        const auto* binary = simple != nullptr ? simple->asBinaryItem() : nullptr;
        if (binary == nullptr) {
            throwInvalidCopy();
        }
        if (const auto* file = dynamic_cast<const DocumentFileBinaryItem*>(binary)) {
            takeOver(*file);
        } else {
            auto held = binary->value();
            reset();
            value_ = std::move(held);
        }
        markModified();
    }

    void copyWithReloadFiles(const document::IDocumentItem& other) override {
        // After the plain copy, a file known only by its identifier is pending here, whether it
        // was pending or stored in the source. A local path or bytes in memory are independent of
        // the source's stored file, so they need no second copy in the storage.
        copyFrom(other);
        const auto* source = std::get_if<uuid>(&pending_);
        if (source == nullptr) {
            return;
        }
        const uuid sourceId = *source;
        std::optional<std::vector<char>> content;
        try {
            if (storage_) {
                content = storage_->load(sourceId);
            }
        } catch (const Exception&) {
            throw;
        } catch (const std::exception& e) {
            throwDownloadError(e, sourceId);
        }
        // Without a storage `content` is still unset and the call ends here, so `storage_` can be
        // dereferenced below.
        if (!content || content->empty()) {
            ORVO_THROW(Exception(make_error_code(Error::DownloadFileError)) << SpecificErrorMessage(
                           "Ошибка при загрузке файла с id '" + boost::uuids::to_string(sourceId) +
                           "': файл не найден либо содержит пустое содержимое"));
        }
        const uuid copyId = newFileId();
        try {
            storage_->save(copyId, *content);
        } catch (const Exception&) {
            throw;
        } catch (const std::exception& e) {
            ORVO_LOG(error) << "upload file error: " << e.what();
            ORVO_THROW(Exception(make_error_code(Error::UploadFileError)) << SpecificErrorMessage(e.what()));
        }
        // Switched only once the upload has succeeded; if it throws, the item still refers to the
        // source's file. `value_` is unset at this point, so the next `value()` reads the new
        // copy.
        pending_ = copyId;
    }

private:
    bool hasContent() const {
        return fileId_ || !std::holds_alternative<std::monostate>(pending_) || (value_ && !value_->empty());
    }

    // Clears the error of an earlier load too, so `validate` cannot report it against new content.
    // It does not mark the item modified; callers decide that.
    void reset() {
        pending_ = std::monostate{};
        localFile_.reset();
        value_.reset();
        fileId_.reset();
        localFileError_.reset();
    }

    // Takes the other's source, in this order: its pending source, its
    // non-empty bytes, its stored identifier (which becomes pending here).
    void takeOver(const DocumentFileBinaryItem& other) {
        // Everything is copied out before `reset`, so taking over from the item itself does not
        // lose the content.
        auto pending = other.pending_;
        auto localFile = other.localFile_;
        auto bytes = other.value_;
        auto fileId = other.fileId_;
        reset();
        if (!std::holds_alternative<std::monostate>(pending)) {
            pending_ = std::move(pending);
            localFile_ = std::move(localFile);
        } else if (bytes && !bytes->empty()) {
            // Cached bytes win over a stored identifier, so a file the other item had already
            // fetched arrives as plain bytes and gets a new identifier when saved with a files
            // list.
            value_ = std::move(bytes);
        } else if (fileId) {
            pending_ = *fileId;
        }
    }

    static rapidjson::Value reference(const uuid& fileId, rapidjson::Document& document) {
        const std::string text = std::string(kFilePrefix) + boost::uuids::to_string(fileId);
        return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()),
                                document.GetAllocator());
    }

    // May be null: identifiers are then kept and written as usual, but `value()` cannot fetch
    // their content.
    std::shared_ptr<IFileContentStorage> storage_;
    std::optional<uuid> fileId_;
    std::variant<std::monostate, fs::path, uuid> pending_;
    // With a local path opened for its user, the open file.
    std::shared_ptr<const OpenedLocalFile> localFile_;
    std::optional<document::LocalFileErrorInfo> localFileError_;
};

}  // namespace

std::shared_ptr<DocumentItem> createFileBinaryItem(const document::IDocumentSchemaItem* schemaItem,
                                                   DocumentItem* parent,
                                                   std::shared_ptr<IFileContentStorage> storage) {
    return std::make_shared<DocumentFileBinaryItem>(schemaItem, parent, std::move(storage));
}

}  // namespace nuvex::orvo::workflow
