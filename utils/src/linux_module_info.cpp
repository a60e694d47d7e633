// ModuleInfoImpl over the version note that orvo_attach_version writes.
//
// The note's description is a list of "Key=Value" entries, each ended by a
// NUL byte, with the keys FileVersion, ProductVersion, ProductName,
// InternalName and CompanyName; a version is one to four decimal numbers
// joined by ".". Unknown keys are skipped so that later builds may add some.
// The format is read from files built earlier: keep it compatible.

#include "elf_note.h"

#include "utils/module_info.h"

#include <charconv>
#include <string_view>

namespace nuvex::orvo {
namespace {

constexpr std::string_view kNoteOwner = "ORVO";
constexpr std::uint32_t kNoteTypeVersion = 1;

std::optional<ModuleVersion> parseVersion(std::string_view text) {
    std::uint16_t parts[4] = {};
    std::size_t count = 0;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (true) {
        if (count == 4) return std::nullopt;
        const auto [next, ec] = std::from_chars(at, end, parts[count]);
        if (ec != std::errc() || next == at) return std::nullopt;
        ++count;
        if (next == end) break;
        if (*next != '.') return std::nullopt;
        at = next + 1;
    }
    return ModuleVersion{parts[0], parts[1], parts[2], parts[3]};
}

ModuleInfo parseRecord(std::string_view desc) {
    ModuleInfo info;
    while (!desc.empty()) {
        const std::size_t end = desc.find('\0');
        const std::string_view entry = desc.substr(0, end);
        desc.remove_prefix(end == std::string_view::npos ? desc.size() : end + 1);
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = entry.substr(0, eq);
        const std::string_view value = entry.substr(eq + 1);
        // The first entry of a key holds.
        if (key == "FileVersion" && !info.fileVersion) {
            info.fileVersion = parseVersion(value);
        } else if (key == "ProductVersion" && !info.productVersion) {
            info.productVersion = parseVersion(value);
        } else if (key == "ProductName" && !info.productName) {
            info.productName = std::string(value);
        } else if (key == "InternalName" && !info.internalName) {
            info.internalName = std::string(value);
        } else if (key == "CompanyName" && !info.companyName) {
            info.companyName = std::string(value);
        }
    }
    return info;
}

class LinuxModuleInfoImpl final : public ModuleInfoImpl {
public:
    explicit LinuxModuleInfoImpl(const DirsImpl& dirs) : dirs_(dirs) {}

    ModuleInfo moduleInfo(const std::filesystem::path& path) const override {
        const std::filesystem::path file = path.empty() ? dirs_.modulePath() : path;
        if (file.empty()) return {};
        const auto desc = readElfNote(file, kNoteOwner, kNoteTypeVersion);
        return desc ? parseRecord(*desc) : ModuleInfo{};
    }

private:
    const DirsImpl& dirs_;
};

}  // namespace

std::string toString(const ModuleVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) + "." +
           std::to_string(v.revision);
}

std::unique_ptr<ModuleInfoImpl> detail::makeModuleInfoImpl(const DirsImpl& dirs) {
    return std::make_unique<LinuxModuleInfoImpl>(dirs);
}

}  // namespace nuvex::orvo
