/*
 * Checks how the directory lookups choose between environment variables and built-in defaults, and
 * how module paths are found. The environment belongs to the whole process, so each case sets its
 * variables through ScopedEnv, which restores them before the next case runs. The expected paths
 * are compared as text or path elements and need not exist on disk.
 */
#include "utils/dirs.h"

#include "version_probe.h"

#include "testing/tree_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace nuvex::orvo {
namespace {

namespace fs = std::filesystem;

// Sets (or, for null, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    // Keeps the name pointer without copying it, so the name must outlive the object; the tests
    // pass string literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied, because getenv returns a pointer into the environment that the
        // setenv below may invalidate.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // An empty old_ means the variable did not exist. That differs from one set to an empty
    // string, so it is unset again rather than set to "".
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly over a later setting.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

const DirsImpl& dirs() {
    return DirsImpl::instance();
}

TEST(Dirs, CommonAppDataFromTheEnvironment) {
    struct Case {
        const char* programData;
        // Trailing separators are removed. An unset, empty or relative value is ignored in favour
        // of the default.
        const char* expected;
    } cases[] = {
        {"/srv/common", "/srv/common"},  {"/srv/common//", "/srv/common"},
        {nullptr, "/var/lib"},           {"", "/var/lib"},
        {"relative/common", "/var/lib"},
    };
    for (const auto& c : cases) {
        ScopedEnv env("PROGRAMDATA", c.programData);
        // Path equality still notices a leftover trailing separator, since "/srv/common/" has an
        // extra empty last element.
        EXPECT_EQ(dirs().commonAppDataDir(), fs::path(c.expected))
            << (c.programData ? c.programData : "unset");
    }
}

TEST(Dirs, UserAppDataFallsBackInOrder) {
    struct Case {
        const char* appData;
        const char* xdgConfigHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/u/roaming", "/u/xdg", "/u/home", "/u/roaming"}, {"/u/roaming/", nullptr, nullptr, "/u/roaming"},
        {nullptr, "/u/xdg/", "/u/home", "/u/xdg"},         {"", "/u/xdg", "/u/home", "/u/xdg"},
        {nullptr, nullptr, "/u/home", "/u/home/.config"},  {"roaming", "xdg", "/u/home/", "/u/home/.config"},
    };
    for (const auto& c : cases) {
        ScopedEnv appData("APPDATA", c.appData);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(dirs().userAppDataDir(), fs::path(c.expected)) << c.expected;
    }
}

TEST(Dirs, UserAppDataWithoutHomeUsesTheAccount) {
    ScopedEnv appData("APPDATA", nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    const fs::path dir = dirs().userAppDataDir();
    // The home directory of the account running the tests is not known here, so the checks are
    // limited to the form of the result.
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(dir.is_absolute()) << dir;
    EXPECT_EQ(dir.filename(), ".config");
}

TEST(Dirs, TempDirEndsWithOneSeparator) {
    struct Case {
        const char* tmpDir;
        const char* expected;
    } cases[] = {
        {"/scratch", "/scratch/"}, {"/scratch//", "/scratch/"}, {nullptr, "/tmp/"}, {"", "/tmp/"},
        {"scratch", "/tmp/"},
    };
    for (const auto& c : cases) {
        ScopedEnv env("TMPDIR", c.tmpDir);
        // Compares raw characters: as paths, "/scratch//" and "/scratch/" would be equal and a
        // doubled separator would go unnoticed.
        EXPECT_EQ(dirs().tempDir().native(), c.expected);
    }
}

TEST(Dirs, ModulePathNamesTheFileThatAsks) {
    const fs::path program = dirs().modulePath();
    // On Linux this link names the running executable, which gives an answer independent of the
    // code under test. The next check ties the test to the binary's name, utils_tests.
    EXPECT_EQ(program, fs::read_symlink("/proc/self/exe"));
    EXPECT_EQ(program.filename(), "utils_tests");
    EXPECT_EQ(dirs().moduleDir(), program.parent_path());

    // The library's own copy answers for the library, not for the program.
    const fs::path library = probe::probeModulePath();
    EXPECT_TRUE(library.is_absolute()) << library;
    // Asks whether both paths lead to the same file, so a different spelling or a symbolic link on
    // the way does not matter.
    EXPECT_TRUE(fs::equivalent(library, testing::buildPath("lib/libutils_version_probe.so"))) << library;
}

}  // namespace
}  // namespace nuvex::orvo
