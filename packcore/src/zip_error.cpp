#include "packcore/zip_error.h"

#include <map>
#include <string>

namespace nuvex::orvo::zip {
namespace {

// The texts travel to other processes in error replies: keep them as they are.
const std::map<int, const char*> kMessages = {
    {static_cast<int>(Error::DeflateFailed), "deflate failed"},
    {static_cast<int>(Error::InflateFailed), "inflate failed"},
    {static_cast<int>(Error::ArchiveTooBig), "archive too big"},
    {static_cast<int>(Error::FileTooBig), "file too big"},
    {static_cast<int>(Error::AlreadyFinished), "already finished"},
    {static_cast<int>(Error::InvalidFormat), "invalid format"},
    {static_cast<int>(Error::FileNotFound), "file not found"},
    {static_cast<int>(Error::ReadFailed), "read failed"},
};

namespace aux {

// Unlike the foundation's categories, unknown codes read "unknown error":
// peers compare this text.
class Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "zip"; }

    std::string message(int code) const override {
        const auto it = kMessages.find(code);
        return it != kMessages.end() ? it->second : "unknown error";
    }
};

}  // namespace aux
}  // namespace

const std::error_category& errorCategory() {
    static const aux::Category category;
    return category;
}

}  // namespace nuvex::orvo::zip
