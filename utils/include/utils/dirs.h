// DirsImpl: where the well-known folders are.
//
// The service finds its work folder under commonAppDataDir and its program
// folder through moduleDir; the desktop program and the plug-ins read the
// application-data folders. On this platform the folders come from the
// environment, so that tests and scripts can point them at folders of their
// own:
//
//   commonAppDataDir  $PROGRAMDATA, else /var/lib
//   userAppDataDir    $APPDATA, else $XDG_CONFIG_HOME, else $HOME/.config
//   tempDir           $TMPDIR, else /tmp, always with a trailing "/"
//
// A variable counts only when it holds an absolute path; an empty or relative
// value would make the folder depend on the current directory. The
// application-data folders carry no trailing separator. A folder that cannot
// be found is an empty path; nothing throws. The environment is read on every
// call.
//
// instance() is the one instance of a program file: it is defined inline with
// hidden visibility, so every executable and shared library that calls it has
// its own, and modulePath names the file whose code asks. It lives until the
// process ends and may be used from any thread.
#pragma once

#include <filesystem>
#include <memory>

// Keeps a function bound to the program file it is linked into.
#define ORVO_MODULE_LOCAL __attribute__((visibility("hidden")))

namespace nuvex::orvo {

class DirsImpl {
public:
    virtual ~DirsImpl() = default;

    virtual std::filesystem::path commonAppDataDir() const = 0;
    virtual std::filesystem::path userAppDataDir() const = 0;
    virtual std::filesystem::path tempDir() const = 0;
    // The absolute file name of the executable or shared library that holds
    // this code; never ends with a separator.
    virtual std::filesystem::path modulePath() const = 0;

    // The folder of modulePath: the program folder.
    std::filesystem::path moduleDir() const { return modulePath().parent_path(); }

    ORVO_MODULE_LOCAL static const DirsImpl& instance();
};

namespace detail {
// Its address belongs to the program file that holds the calling code.
ORVO_MODULE_LOCAL inline const char moduleAnchor = 0;
// The folders of this platform; modulePath names the file holding `anchor`.
std::unique_ptr<DirsImpl> makeDirsImpl(const void* anchor);
}  // namespace detail

ORVO_MODULE_LOCAL inline const DirsImpl& DirsImpl::instance() {
    static const std::unique_ptr<DirsImpl> dirs = detail::makeDirsImpl(&detail::moduleAnchor);
    return *dirs;
}

}  // namespace nuvex::orvo
