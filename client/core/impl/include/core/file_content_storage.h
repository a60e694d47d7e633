// FileContentStorage: the file contents of one person's document data. A
// content is downloaded from the platform's file server ("/download/<id>")
// on first use and kept in the person's cache folder, at
// hashedPathById(id, cache folder); new contents are uploaded
// ("/upload/<id>") and are downloaded again on their first load. Every
// transfer goes through the user session's request factory, so it carries
// the person's server token.
//
// Transfers block the calling thread (a run-time thread, as a rule) and run
// outside the cache lock: two loads of one missing content may both
// download it. A cache file is written to a temporary file and renamed, so
// that a crash never leaves a truncated content that later loads return.
// Cache files are never refreshed or deleted.
#pragma once

#include "netcall/curl_request_factory.h"
#include "workflow/document/file_content_storage.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace nuvex::orvo::client::core {

// prefix + "/" + the id's last character + "/" + its second-to-last + "/" +
// the id; an id shorter than two characters throws std::runtime_error
// "invalid parameter lvl in function hashedPathById".
std::string hashedPathById(const std::string& id, const std::string& prefix);

class FileContentStorage final : public workflow::IFileContentStorage {
public:
    FileContentStorage(std::filesystem::path cacheFolder,
                       std::shared_ptr<http::client::CurlRequestFactory> requestFactory);

    std::optional<std::vector<char>> load(const boost::uuids::uuid& fileId) override;
    void save(const boost::uuids::uuid& fileId, const std::vector<char>& content) override;
    bool isCached(const boost::uuids::uuid& fileId) override;

    std::filesystem::path cachePath(const boost::uuids::uuid& fileId) const;

private:
    const std::filesystem::path cacheFolder_;
    std::shared_ptr<http::client::CurlRequestFactory> requestFactory_;
    std::mutex cacheMutex_;
};

}  // namespace nuvex::orvo::client::core
