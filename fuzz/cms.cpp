// The CMS parser on a signature message: its certificates, every signer's
// attributes and certificate, a detached content and the verification.
#include "reached.h"

#include "crypto/cms_parser.h"
#include "utils/exception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvex::orvo;
    crypto::CmsParser parser(nullptr);
    std::size_t content = 0;
    parser.setContent([&content](const char*, std::size_t length) { content += length; });
    try {
        parser.update(reinterpret_cast<const char*>(data), size, true);
    } catch (const Exception&) {
        return 0;
    }
    fuzz::reached();
    try {
        static const char kContent[] = "content";
        parser.updateContent(kContent, sizeof kContent - 1, true);
    } catch (const Exception&) {
        // An attached message takes no detached content.
    }
    try {
        parser.verifySigner();
    } catch (const Exception&) {
    }
    return 0;
}
