// The checks a patched update image passes before anything is written: the
// ZIP reader over the image, every entry name against the data folders, and
// every entry's content read whole, so that a damaged one throws. Beside it,
// the name check alone keeps what it promises: an accepted name lands inside
// one of the data folders.
//
// An input that begins as a ZIP record ("PK") is the image itself. Any other
// one describes the entries of an image, which the archive writer builds, so
// that mutations change names and contents rather than break the checksums
// and offsets that a mutated archive fails on at once:
//   a flags byte: 1 deflates the entries, 2 marks their names UTF-8, 4 and
//     8 together damage one byte of the first entry's stored content (which
//     byte: the upper four bits);
//   then entries, each a byte that picks what the name begins with
//   (kPrefixes), the rest of the name up to a line feed and the content up
//   to a NUL or the end.
#include "folder_update.h"
#include "reached.h"

#include "packcore/unzipper.h"
#include "packcore/zipper.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fu = nuvex::orvo::client::folder_update;
namespace zip = nuvex::orvo::zip;

const std::vector<std::string> kFolders{"extensions", "workflows_config"};
// Mostly the data folders, so that whole images pass; the rest are refused.
const char* const kPrefixes[] = {
    "extensions/", "extensions/", "extensions/", "workflows_config/", "workflows_config/", "",
    "extensions",  "other/"};

// An accepted name, put below a base folder, stays below one of the data
// folders there, a file and no folder itself.
void checkNamePromise(const std::string& name) {
    if (!fu::isAcceptedName(name, kFolders)) return;
    namespace fs = std::filesystem;
    const fs::path base("/base");
    const fs::path relative = (base / name).lexically_normal().lexically_relative(base);
    if (relative.empty() || std::distance(relative.begin(), relative.end()) < 2 ||
        std::find(kFolders.begin(), kFolders.end(), relative.begin()->string()) == kFolders.end())
        std::abort();
}

struct Built {
    std::string image;
    // Where the byte was damaged; npos when none was.
    std::size_t damaged = std::string::npos;
    std::size_t entries = 0;
};

Built build(std::string_view input) {
    Built built;
    const auto flags = static_cast<unsigned char>(input.front());
    input.remove_prefix(1);
    const bool compress = (flags & 1) != 0;
    std::vector<std::pair<std::string, std::string>> entries;
    while (!input.empty()) {
        std::string name = kPrefixes[static_cast<unsigned char>(input.front()) % std::size(kPrefixes)];
        input.remove_prefix(1);
        const std::size_t newline = input.find('\n');
        name += input.substr(0, newline);
        input.remove_prefix(newline == std::string_view::npos ? input.size() : newline + 1);
        const std::size_t nul = input.find('\0');
        std::string content(input.substr(0, nul));
        input.remove_prefix(nul == std::string_view::npos ? input.size() : nul + 1);
        checkNamePromise(name);
        entries.emplace_back(std::move(name), std::move(content));
    }
    std::ostringstream out;
    {
        zip::Zipper writer(out, zip::ZipType::Zip, true);
        for (const auto& [name, content] : entries) {
            std::istringstream in(content);
            writer.addFile(name, in, compress, (flags & 2) != 0);
        }
        writer.finish();
    }
    built.image = std::move(out).str();
    built.entries = entries.size();
    // The first entry's data follows its local header, its name and its
    // extra field.
    if ((flags & 0x0c) == 0x0c && !compress && !entries.empty() && !entries.front().second.empty() &&
        built.image.size() >= 30) {
        const auto at = [&](std::size_t i) { return static_cast<unsigned char>(built.image[i]); };
        const std::size_t data = 30 + (at(26) | at(27) << 8) + (at(28) | at(29) << 8);
        built.damaged = data + (flags >> 4) % entries.front().second.size();
        if (built.damaged >= built.image.size()) std::abort();
        built.image[built.damaged] = static_cast<char>(built.image[built.damaged] ^ 0x01);
    }
    return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkNamePromise(std::string(input.substr(0, 1024)));
    if (input.empty()) return 0;

    Built built;
    if (input.starts_with("PK")) {
        built.image = std::string(input);
    } else {
        try {
            built = build(input);
        } catch (const std::exception&) {
            // What the writer cannot hold (a name too long) is no image.
            return 0;
        }
    }

    try {
        std::istringstream in(built.image);
        zip::Unzipper image(in, zip::CyrillicEncoding::Oem);
        // An image with entries: the checks below have something to judge.
        if (!image.getFileNames().empty()) nuvex::orvo::fuzz::reached();
        auto entries = fu::checkImage(image, kFolders);
        if (!entries) return 0;
        for (const auto& entry : *entries)
            if (!fu::isAcceptedName(entry.utf8, kFolders)) std::abort();
        // Every content was read whole: a damaged one, listed under a name
        // of its own, never passes.
        if (built.damaged != std::string::npos && entries->size() == built.entries) std::abort();
    } catch (const std::exception&) {
    }
    return 0;
}
