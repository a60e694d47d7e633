/*
 * Finds the build folder from the path of the running program, and the checkout from the
 * environment or else from the CMake cache in that build folder. Each is looked up at the first
 * call and kept. copiedForAnotherUser uses the build folder to tell which libraries from ldd's
 * list must be copied along with a program.
 */
#include "testing/tree_paths.h"

#include "testing/peer.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace nuvex::orvo::testing {
namespace {

namespace fs = std::filesystem;

fs::path findBuildFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot read /proc/self/exe: " + ec.message());
    // For /w/build/bin/t this gives /w/build; the cache file then confirms that it is a build
    // folder.
    const fs::path folder = self.parent_path().parent_path();
    if (!fs::exists(folder / "CMakeCache.txt"))
        throw std::runtime_error(self.string() + " does not lie in the bin/ of a build folder");
    return folder;
}

fs::path findSourceFolder() {
    // An empty variable counts as unset.
    if (const char* given = std::getenv("ORVO_TEST_SOURCE_DIR"); given && *given) return given;
    const fs::path cache = buildPath("CMakeCache.txt");
    std::ifstream in(cache);
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    throw std::runtime_error("neither ORVO_TEST_SOURCE_DIR nor " + cache.string() + " names the checkout");
}

}  // namespace

fs::path sourcePath(const fs::path& relative) {
    // Initialised once even with several threads calling; if the search throws, the next call
    // tries again.
    static const fs::path folder = findSourceFolder();
    // Joining an empty path would leave a trailing slash on the folder.
    return relative.empty() ? folder : folder / relative;
}

fs::path buildPath(const fs::path& relative) {
    static const fs::path folder = findBuildFolder();
    return relative.empty() ? folder : folder / relative;
}

std::vector<std::string> copiedForAnotherUser(const fs::path& program, const fs::path& folder) {
    // The loader's own list of what it loads, with the folder each came from;
    // only what lies in the build folder is out of the other user's reach.
    const auto listed = runPeer({"ldd", program.string()});
    if (listed.exitCode != 0) throw std::runtime_error("ldd " + program.string() + ": " + listed.err);
    fs::create_directories(folder);
    const auto everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    // Set explicitly because a folder that already exists keeps its mode, and the umask may narrow
    // that of a new one.
    fs::permissions(folder, everyone);
    // The closing slash keeps /w/build from matching /w/build2/lib.
    const std::string build = buildPath().string() + "/";
    // Takes /w/build/lib/libx.so from "libx.so => /w/build/lib/libx.so (0x7f00)"; lines without
    // such a path, like "not found", do not match.
    static const std::regex loaded(R"(=> (/\S+) \(0x)");
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, loaded) || match[1].str().rfind(build, 0) != 0) continue;
        const fs::path library = match[1].str();
        // Libraries land side by side under their file names, so that one search folder serves for
        // them all.
        fs::copy_file(library, folder / library.filename(), fs::copy_options::overwrite_existing);
        fs::permissions(folder / library.filename(), everyone);
    }
    const fs::path copy = folder / program.filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, everyone);
    // Searched before the RUNPATH that names the build folder, for every
    // library the program loads, not only its own.
    return {"env", "LD_LIBRARY_PATH=" + folder.string(), copy.string()};
}

}  // namespace nuvex::orvo::testing
