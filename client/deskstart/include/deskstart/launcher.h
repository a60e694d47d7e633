// The start of the desktop program: everything `deskstart` does before and
// around the QML user interface, kept in a library so that a test driver can
// start the interface exactly as the program does.
//
//   Launcher launcher(argc, argv);          // log, message handler, Qt set-up
//   if (!launcher.load()) return -1;        // qrc:/qml/Bootstrap.qml
//   return launcher.exec();
//
// run answers --help and --version (and refuses an option that neither it
// nor Qt knows) before anything of Qt exists. The launcher keeps no
// single-instance guard
// and neither starts nor looks for the local core service. Closing the last
// window does not quit: the QML layer quits when it has logged out.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <filesystem>
#include <memory>

class QApplication;
class QMessageLogContext;
class QQmlApplicationEngine;
class QString;
class QUrl;

namespace nuvex::orvo {
class Logger;
}

namespace nuvex::orvo::client::deskstart {

// Where the program logs: with $PROGRAMDATA set, $PROGRAMDATA/Tarvik/
// orvo_client_2/client (beside the core service's "server" folder); else
// $XDG_STATE_HOME (or ~/.local/state) and the same three folders, since the
// all-users folder of an installed system is not the person's to write.
std::filesystem::path logFolder();

// Qt's messages: each goes to standard error as "<Kind>: text\n(file:line,
// function)\n"; all but debug messages also become one log record
// "text\n( file:line, function )" at info, warning, error or fatal.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

// Starts the log in `folder` and installs messageHandler. A record is cut
// only beyond half of `rotationSize` (a reply body the client logs is kept). A log that cannot be
// set up is reported on standard error and the program goes on without one.
// The returned Logger owns the sink; keep it until the end.
std::unique_ptr<Logger> startLog(const std::filesystem::path& folder);
std::unique_ptr<Logger> startLog(const std::filesystem::path& folder, std::uintmax_t rotationSize);

// Qt's settings files of the person (QSettings in the user scope: the
// windows' places, the file dialog's state) go to the person's application
// data folder ($APPDATA, else $XDG_CONFIG_HOME, else ~/.config), where every
// other file of theirs lies, rather than always below $XDG_CONFIG_HOME.
void keepSettingsInUserFolder();

class Launcher {
public:
    // Software rendering, log, message handler, identity, the application
    // object, font, icon, Russian Qt translation and a pool of 8 threads.
    Launcher(int& argc, char** argv);
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Loads the boot component synchronously; false when the engine holds no
    // root object afterwards (boot component, client module or its main
    // component not loadable).
    bool load();
    bool load(const QUrl& url);

    // Runs the event loop; its exit code.
    int exec();

    QApplication& application();
    QQmlApplicationEngine& engine();

private:
    struct Pimpl;
    std::unique_ptr<Pimpl> pimpl_;
};

// The whole program: a Launcher, the boot component, the event loop. -1 when
// the boot component does not load.
int run(int& argc, char** argv);

}  // namespace nuvex::orvo::client::deskstart
