// The ZIP reader on an archive held in memory: the central directory, the
// names in both code pages, and every entry's content.
#include "reached.h"

#include "packcore/unzipper.h"
#include "utils/exception.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>

namespace {

// Counts what an entry inflates to and keeps none of it.
class CountingBuffer : public std::streambuf {
public:
    std::size_t count = 0;

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) ++count;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<std::size_t>(n);
        return n;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvex::orvo;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (auto encoding : {zip::CyrillicEncoding::Oem, zip::CyrillicEncoding::Ansi}) {
        try {
            std::istringstream in(bytes);
            zip::Unzipper unzipper(in, encoding);
            fuzz::reached();
            for (const auto& name : unzipper.getFileNames()) {
                CountingBuffer sink;
                std::ostream out(&sink);
                try {
                    unzipper.readFileContent(name, out);
                } catch (const Exception&) {
                }
            }
        } catch (const Exception&) {
        }
    }
    return 0;
}
