/*
 * Takes the desktop program from its command line to the end of its event loop. run first lets
 * answerCommandLine settle the call without Qt; otherwise it builds a Launcher, loads the boot
 * component and runs the loop. The Launcher's constructor depends on its order: environment and
 * log first, then the application object, then the engine with its URL interceptor and import
 * paths. Qt's messages pass through messageHandler from the moment startLog has run, and the
 * objects in Pimpl are taken down in reverse, so the log outlasts the rest.
 */
#include "deskstart/launcher.h"

#include "trusted_files.h"

#include "utils/dirs.h"
#include "utils/logger.h"
#include "utils/module_info.h"

#include <boost/log/trivial.hpp>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QSettings>
#include <QThreadPool>
#include <QTranslator>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

namespace nuvex::orvo::client::deskstart {

namespace fs = std::filesystem;
using boost::log::trivial::severity_level;

namespace {

// Gives an empty path for a variable that is unset, empty or relative, which callers treat as not
// set: "/var/state" is taken, "state" is not.
fs::path absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return fs::path(value);
}

// The word heads the line on standard error; the severity matters only when logged is true.
struct Kind {
    const char* word;
    bool logged;
    severity_level severity;
};

// Boost's trivial levels have no "critical", so QtCriticalMsg becomes error. The return after the
// switch covers a value outside the enumeration and treats it as debug output.
Kind kindOf(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return {"Debug", false, severity_level::debug};
        case QtInfoMsg:
            return {"Info", true, severity_level::info};
        case QtWarningMsg:
            return {"Warning", true, severity_level::warning};
        case QtCriticalMsg:
            return {"Critical", true, severity_level::error};
        case QtFatalMsg:
            return {"Fatal", true, severity_level::fatal};
    }
    return {"Debug", false, severity_level::debug};
}

constexpr char kUsage[] =
    "Usage: deskstart [--help | --version] [Qt's options, such as -platform NAME]\n"
    "Starts the desktop program of the document flow. It signs in at the core service taskhub\n"
    "on 127.0.0.1:48700, which runs on its own; client/deskstart/README.md says more.\n";

// The options that QApplication takes itself, those with a value first:
// deskstart passes them on and knows no others.
constexpr const char* kQtOptionsWithValue[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
// Kept apart from the options with a value because for those the next argument has to be skipped
// as well.
constexpr const char* kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

bool isQtOption(std::string_view name, const char* const* first, const char* const* last) {
    for (; first != last; ++first)
        if (name == *first) return true;
    return false;
}

// The answer to the command line, given before anything of Qt exists (so
// without a display too); none when the program is to start.
std::optional<int> answerCommandLine(int argc, char** argv) {
    // Arguments are judged from left to right and the first that calls for an answer decides:
    // "--help --bogus" prints the usage and gives 0, "--bogus --help" gives 2.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            const auto info = ModuleInfoImpl::instance().moduleInfo({});
            std::printf("deskstart %s\n", info.fileVersion ? toString(*info.fileVersion).c_str() : "unknown");
            return 0;
        }
        // One or two leading dashes are dropped, so "-platform" and "--platform" both become
        // "platform". A bare word, like a lone dash, ends up as an empty name and is refused
        // below.
        std::string_view name = arg;
        if (name.starts_with("--"))
            name.remove_prefix(2);
        else if (name.starts_with("-"))
            name.remove_prefix(1);
        else
            name = {};
        // This option carries its value in the same argument, hence the comparison by prefix and
        // no skipping.
        if (name.starts_with("qmljsdebugger=")) continue;
        if (!name.empty() && isQtOption(name, std::begin(kQtFlags), std::end(kQtFlags))) continue;
        // The value is stepped over unread: in "-platform offscreen" the second word is not taken
        // for an option. As the last argument, "-platform" has no value to follow it and falls
        // through to the refusal.
        if (!name.empty() &&
            isQtOption(name, std::begin(kQtOptionsWithValue), std::end(kQtOptionsWithValue)) &&
            i + 1 < argc) {
            ++i;
            continue;
        }
        std::fprintf(stderr, "deskstart: unknown option %s\n%s", argv[i], kUsage);
        return 2;
    }
    return std::nullopt;
}

}  // namespace

// PROGRAMDATA is only tested here; the path itself comes from DirsImpl. With HOME=/home/user alone
// the result is /home/user/.local/state/Tarvik/orvo_client_2/client. With none of the three usable
// the path is empty, which startLog takes as "no log file".
fs::path logFolder() {
    fs::path base;
    if (!absoluteFromEnvironment("PROGRAMDATA").empty()) {
        base = DirsImpl::instance().commonAppDataDir();
    } else if (fs::path state = absoluteFromEnvironment("XDG_STATE_HOME"); !state.empty()) {
        base = state;
    } else if (fs::path home = absoluteFromEnvironment("HOME"); !home.empty()) {
        base = home / ".local" / "state";
    } else {
        return {};
    }
    return base / "Tarvik" / "orvo_client_2" / "client";
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const Kind kind = kindOf(type);
    const QByteArray local = text.toLocal8Bit();
    // Qt leaves file and function null when it has no source context, and a null pointer must not
    // reach %s or the conversion below.
    const char* file = context.file != nullptr ? context.file : "";
    const char* function = context.function != nullptr ? context.function : "";
    std::fprintf(stderr, "%s: %s\n(%s:%u, %s)\n", kind.word, local.constData(), file,
                 static_cast<unsigned>(context.line), function);
    // Flushed at once because Qt aborts the process after the handler returns from a fatal
    // message.
    std::fflush(stderr);
    if (!kind.logged) return;
    // All four values go into one arg call, which replaces the markers in a single pass; with
    // chained calls a "%2" inside the message text would be replaced too.
    const QString record =
        QStringLiteral("%1\n( %2:%3, %4 )")
            .arg(text, QString::fromUtf8(file), QString::number(context.line), QString::fromUtf8(function));
    BOOST_LOG_SEV(boost::log::trivial::logger::get(), kind.severity) << record.toStdString();
}

void keepSettingsInUserFolder() {
    const fs::path folder = DirsImpl::instance().userAppDataDir();
    if (folder.empty()) return;
    const QString path = QString::fromStdString(folder.string());
    // setPath affects only QSettings objects created afterwards, so this has to run before the
    // first of them. The two formats keep separate paths, and an empty folder leaves Qt's own
    // places in force.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
}

std::unique_ptr<Logger> startLog(const fs::path& folder) {
    return startLog(folder, Logger::Limits{}.rotationSize);
}

std::unique_ptr<Logger> startLog(const fs::path& folder, std::uintmax_t rotationSize) {
    // The Logger is returned and the message handler installed even when there is no folder or
    // init throws, so callers get an object in those cases too.
    auto logger = std::make_unique<Logger>();
    if (folder.empty()) {
        std::fprintf(
            stderr,
            "deskstart: no folder for the log (neither PROGRAMDATA, XDG_STATE_HOME nor HOME is set)\n");
    } else {
        try {
            Logger::Limits limits;
            limits.rotationSize = rotationSize;
            // The client's records keep the whole reply bodies it logs: only
            // half a file bounds them.
            limits.messageSize = static_cast<std::size_t>(rotationSize / 2);
            logger->init(folder, "log", limits);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "deskstart: cannot start the log in %s: %s\n", folder.c_str(), e.what());
        }
    }
    qInstallMessageHandler(messageHandler);
    return logger;
}

// The order of the members matters: they are destroyed from last to first, so the engine goes
// before the interceptor and the application, and the logger last. This also holds if the
// constructor throws, when ~Launcher does not run.
struct Launcher::Pimpl {
    std::unique_ptr<Logger> logger;
    std::unique_ptr<QApplication> application;
    // Outlives the engine that asks it.
    std::unique_ptr<TrustedFiles> trustedFiles;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

Launcher::Launcher(int& argc, char** argv) : pimpl_(std::make_unique<Pimpl>()) {
    // Software scene graph and one render thread: these take effect only
    // before the application object exists.
    qputenv("QMLSCENE_DEVICE", "softwarecontext");
    qputenv("QSG_RENDER_LOOP", "basic");
    // Started before the application object so that messages from its construction are already
    // handled.
    pimpl_->logger = startLog(logFolder());
    keepSettingsInUserFolder();
    QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
    // QSettings builds its default file name from these two, below the folder set just above:
    // tarvik/orvo_client_2.conf in the native format on Linux.
    QCoreApplication::setOrganizationName(QStringLiteral("tarvik"));
    QCoreApplication::setApplicationName(QStringLiteral("orvo_client_2"));

    // QApplication keeps the reference to argc and removes the options it handles itself, which is
    // why argc is passed by reference all the way from run. Both argc and argv must stay valid as
    // long as the application object.
    pimpl_->application = std::make_unique<QApplication>(argc, argv);
    QApplication& app = *pimpl_->application;
    app.setQuitOnLastWindowClosed(false);
    app.setFont(QFont(QStringLiteral("Arial"), 9));
    app.setWindowIcon(QIcon(QStringLiteral(":/app16.png")));
    // Without the catalogue Qt's own dialogs stay in English.
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral(":/translations/qtbase_ru.qm"))) app.installTranslator(translator);
    QThreadPool::globalInstance()->setMaxThreadCount(8);

    pimpl_->engine = std::make_unique<QQmlApplicationEngine>();
    // What every person's client runs (the extensions of the all-users
    // folder) is loaded only from files that none but the administrators
    // can change.
    pimpl_->trustedFiles = std::make_unique<TrustedFiles>(platform::localuser::desktopTrustedWriters());
    // The engine does not own the interceptor. It is set before load, so the boot component's URLs
    // pass through it as well.
    pimpl_->engine->setUrlInterceptor(pimpl_->trustedFiles.get());
    // The plug-ins lie beside the program: "../qml" in the build tree, the
    // library folder's "orvo-client/qml" once installed.
    const QDir programDir(QCoreApplication::applicationDirPath());
    // addImportPath puts the new path in front, so "../qml" is searched first if both folders
    // exist. For a program in /opt/demo/bin it resolves to /opt/demo/qml.
    for (const char* relative : {ORVO_QML_INSTALL_RELATIVE, "../qml"}) {
        const QString folder = QDir::cleanPath(programDir.absoluteFilePath(QString::fromUtf8(relative)));
        if (QDir(folder).exists()) pimpl_->engine->addImportPath(folder);
    }
}

Launcher::~Launcher() {
    // The engine goes before the application object, the log last.
    pimpl_->engine.reset();
    pimpl_->application.reset();
    pimpl_->logger.reset();
}

bool Launcher::load() {
    return load(QUrl(QStringLiteral("qrc:/qml/Bootstrap.qml")));
}

bool Launcher::load(const QUrl& url) {
    pimpl_->engine->load(url);
    // The engine's load returns nothing; a component that could not be created shows as a missing
    // root object.
    return !pimpl_->engine->rootObjects().isEmpty();
}

int Launcher::exec() {
    return QApplication::exec();
}

QApplication& Launcher::application() {
    return *pimpl_->application;
}

QQmlApplicationEngine& Launcher::engine() {
    return *pimpl_->engine;
}

int run(int& argc, char** argv) {
    // Has to come before the Launcher, whose constructor needs a display. The exit code is 0 for
    // help and version, 2 for an unknown option.
    if (const auto answered = answerCommandLine(argc, argv)) return *answered;
    Launcher launcher(argc, argv);
    if (!launcher.load()) return -1;
    return launcher.exec();
}

}  // namespace nuvex::orvo::client::deskstart
