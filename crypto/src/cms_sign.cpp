/*
 * Signs a data source in one call and delivers the CMS message to a byte vector, a string, a
 * stream or a file. The target is turned into an output callback, which a local CmsBuilder calls
 * for each encoded block.
 */
#include "crypto/cms_sign.h"

#include "crypto/cms_builder.h"
#include "crypto/data_source.h"
#include "utils/exception.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace nuvex::orvo::crypto::cms {
namespace {

std::runtime_error fileAccessError(const std::filesystem::path& path) {
    return std::runtime_error("Ошибка доступа к файлу " + path.string());
}

// The first three targets are held by pointer, so they must outlive the callback. Vector and
// string are appended to, and whatever they held before stays in front of the message.
CmsBuilder::Output outputTo(const SignTarget& target) {
    switch (target.index()) {
        case 0: {
            auto* bytes = &std::get<0>(target).get();
            return [bytes](const char* data, std::size_t size) {
                bytes->insert(bytes->end(), data, data + size);
            };
        }
        case 1: {
            auto* text = &std::get<1>(target).get();
            return [text](const char* data, std::size_t size) { text->append(data, size); };
        }
        case 2: {
            auto* out = &std::get<2>(target).get();
            return [out](const char* data, std::size_t size) {
                out->write(data, static_cast<std::streamsize>(size));
                if (!*out) ORVO_THROW(std::runtime_error("cms::sign: the output stream failed"));
            };
        }
        default: {
            const std::filesystem::path& path = std::get<3>(target);
            std::error_code ec;
            bool exists = std::filesystem::exists(path, ec);
            // The old file is removed here, before signing starts, because the callback opens the
            // path in append mode for each block. A false result from remove counts as an access
            // error even without ec, for instance when the file vanished in between.
            if (ec || (exists && !std::filesystem::remove(path, ec)) || ec) ORVO_THROW(fileAccessError(path));
            return [path](const char* data, std::size_t size) {
                std::ofstream out;
                // The mask is set before open so that a failed open throws as well.
                out.exceptions(std::ios::failbit | std::ios::badbit);
                out.open(path, std::ios::binary | std::ios::app);
                out.write(data, static_cast<std::streamsize>(size));
                out.close();
            };
        }
    }
}

}  // namespace

void sign(PrivateKeyPtr key, const DataSource& source, const SignTarget& target, const SignOptions& options) {
    CmsBuilder builder(options.detached, options.includeCertificate, 0,
                       options.cades ? CmsBuilder::kFormatCades : CmsBuilder::kFormatPlain, std::move(key),
                       outputTo(target));
    // Without a chunk size the builder gets 0 and takes the whole source as a single block.
    builder.update(source, options.chunkSize.value_or(0));
}

}  // namespace nuvex::orvo::crypto::cms
