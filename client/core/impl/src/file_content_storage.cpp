/*
 * Serves file contents by id from a cache folder on disk, backed by a file server over HTTP. A
 * load answers from the cached copy when there is one; otherwise it downloads the bytes, stores
 * them under a path derived from the id and returns them. Saving only uploads, so a later load
 * still downloads unless a copy was already cached.
 */
#include "core/file_content_storage.h"

#include "core/service_context.h"
#include "utils/buffer_stream.h"
#include "utils/exception.h"
#include "utils/file.h"
#include "utils/log.h"

#include <fstream>
#include <stdexcept>

namespace nuvex::orvo::client::core {

namespace {

// The folder levels under the cache folder, in characters of the id.
constexpr std::size_t kLevels[] = {1, 1};

void throwFileSystem(const std::error_code& ec, const char* operation, const std::filesystem::path& path) {
    ORVO_THROW(Exception(ec, operation) << SpecificErrorMessage(path.string()));
}

}  // namespace

// Each level takes characters from the end of the id, moving towards its start: with levels of 1
// and 1, the id "abcd" under the prefix "/c" gives "/c/d/c/abcd".
std::string hashedPathById(const std::string& id, const std::string& prefix) {
    std::string path = prefix + "/";
    std::size_t used = 0;
    for (const std::size_t length : kLevels) {
        // Keeps the subtraction below from wrapping: a one-character id passes the first level and
        // throws at the second.
        if (length == 0 || used + length > id.size())
            throw std::runtime_error("invalid parameter lvl in function hashedPathById");
        path.append(id, id.size() - used - length, length);
        path += "/";
        used += length;
    }
    return path + id;
}

FileContentStorage::FileContentStorage(std::filesystem::path cacheFolder,
                                       std::shared_ptr<http::client::CurlRequestFactory> requestFactory)
    : cacheFolder_(std::move(cacheFolder)), requestFactory_(std::move(requestFactory)) {}

std::filesystem::path FileContentStorage::cachePath(const boost::uuids::uuid& fileId) const {
    return hashedPathById(uuidToString(fileId), cacheFolder_.string());
}

// A failed check counts as not cached here, whereas load throws on it.
bool FileContentStorage::isCached(const boost::uuids::uuid& fileId) {
    std::error_code ec;
    return std::filesystem::exists(cachePath(fileId), ec);
}

std::optional<std::vector<char>> FileContentStorage::load(const boost::uuids::uuid& fileId) {
    const auto path = cachePath(fileId);
    std::error_code ec;
    const bool cached = std::filesystem::exists(path, ec);
    if (ec) throwFileSystem(ec, "exists", path);
    if (cached) {
        std::lock_guard lock(cacheMutex_);
        return readFile(path);
    }

    // The download runs without cacheMutex_, so a slow server does not hold up reads of cached
    // files. Two loads that miss the same file may both download it; the later write replaces the
    // earlier.
    std::vector<char> content;
    {
        BufferRefStream body(content);
        auto request = requestFactory_->create();
        request->setPathQuery("/download/" + uuidToString(fileId));
        request->setResponseBody(body);
        request->get();
        body.flush();
    }

    std::lock_guard lock(cacheMutex_);
    createPrivateFolders(path.parent_path());
    replacePrivateFile(path, std::string_view(content.data(), content.size()));
    return content;
}

void FileContentStorage::save(const boost::uuids::uuid& fileId, const std::vector<char>& content) {
    ConstBufferRefStream body(content);
    auto request = requestFactory_->create();
    request->setPathQuery("/upload/" + uuidToString(fileId));
    request->setRequestBody(body, static_cast<std::uint32_t>(content.size()));
    request->post();
    ORVO_LOG_PLAIN(debug) << "file uploaded to file server: " << uuidToString(fileId);
}

}  // namespace nuvex::orvo::client::core
