// workflow::IFileContentStorage: the file store that document data reaches
// file contents through. The core implements it over its local cache and the
// platform's file service; tests use an in-memory one.
//
// Calls run on the thread that works on the document, under the workflow's
// data lock, and may block while content moves; an implementation serialises
// its own state.
#pragma once

#include <boost/uuid/uuid.hpp>

#include <optional>
#include <vector>

namespace nuvex::orvo::workflow {

class IFileContentStorage {
public:
    virtual ~IFileContentStorage() = default;
    // The content of a stored file; failures throw a std::exception.
    virtual std::optional<std::vector<char>> load(const boost::uuids::uuid& fileId) = 0;
    // Stores content under the identifier; failures throw a std::exception.
    virtual void save(const boost::uuids::uuid& fileId, const std::vector<char>& content) = 0;
    // Whether the content is already held locally.
    virtual bool isCached(const boost::uuids::uuid& fileId) = 0;
};

}  // namespace nuvex::orvo::workflow
