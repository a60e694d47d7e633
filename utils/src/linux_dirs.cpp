// DirsImpl from the environment and the dynamic loader.

#include "utils/dirs.h"

#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace nuvex::orvo {
namespace {

namespace fs = std::filesystem;

// An absolute path from the environment, or nothing.
fs::path fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return fs::path(value);
}

fs::path withoutTrailingSeparator(fs::path path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(std::move(text));
}

fs::path homeDir() {
    if (fs::path home = fromEnvironment("HOME"); !home.empty()) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return fs::path(found->pw_dir);
    }
    return {};
}

class LinuxDirsImpl final : public DirsImpl {
public:
    // The loader is asked which file holds `anchor`.
    explicit LinuxDirsImpl(const void* anchor) : anchor_(anchor) {}

    fs::path commonAppDataDir() const override {
        fs::path dir = fromEnvironment("PROGRAMDATA");
        return withoutTrailingSeparator(dir.empty() ? fs::path("/var/lib") : dir);
    }

    fs::path userAppDataDir() const override {
        fs::path dir = fromEnvironment("APPDATA");
        if (dir.empty()) dir = fromEnvironment("XDG_CONFIG_HOME");
        if (dir.empty()) {
            fs::path home = homeDir();
            if (home.empty()) return {};
            dir = home / ".config";
        }
        return withoutTrailingSeparator(dir);
    }

    fs::path tempDir() const override {
        fs::path dir = fromEnvironment("TMPDIR");
        return withoutTrailingSeparator(dir.empty() ? fs::path("/tmp") : dir) / "";
    }

    fs::path modulePath() const override {
        Dl_info info{};
        link_map* map = nullptr;
        if (dladdr1(anchor_, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) {
            return {};
        }
        // The main program has an empty name in the loader's list, and the
        // name the loader reports for it is argv[0], which may be relative
        // or a bare command name.
        if (map->l_name == nullptr || map->l_name[0] == '\0') {
            std::error_code ec;
            fs::path exe = fs::read_symlink("/proc/self/exe", ec);
            return ec ? fs::path() : exe;
        }
        std::error_code ec;
        fs::path path = fs::absolute(map->l_name, ec);
        return ec ? fs::path() : path;
    }

private:
    const void* anchor_;
};

}  // namespace

std::unique_ptr<DirsImpl> detail::makeDirsImpl(const void* anchor) {
    return std::make_unique<LinuxDirsImpl>(anchor);
}

}  // namespace nuvex::orvo
