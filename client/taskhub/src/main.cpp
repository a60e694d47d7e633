// taskhub: the core service. It serves the local HTTP API on 127.0.0.1 to
// the desktop program and runs in the foreground until SIGTERM, SIGINT or
// SIGHUP; see client/taskhub/README.md for running it as a system service.
#include "core/app_session.h"
#include "core/auth_service.h"
#include "core/crypto_service.h"
#include "core/event_service.h"
#include "core/http_server_adapter.h"
#include "core/local_caller.h"
#include "core/monit_service.h"
#include "core/new_token_handler.h"
#include "core/proto_service_handler.h"
#include "core/service_context.h"
#include "core/settings_service.h"
#include "core/user_session.h"
#include "core/workflow_service.h"
#include "crypto/provider.h"
#include "http_server/path_router.h"
#include "http_server/server.h"
#include "service/crash_handler.h"
#include "service/service.h"
#include "utils/log.h"
#include "utils/logger.h"
#include "utils/module_info.h"
#include "utils/thread_name.h"
#include "xml_document/global_initializer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <google/protobuf/stubs/common.h>
#include <sys/file.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvo = nuvex::orvo;
namespace core = nuvex::orvo::client::core;
namespace http_server = nuvex::orvo::client::http_server;
using orvo::platform::Service;

namespace {

// The local API's port. The service always listens on 48700; TASKHUB_PORT
// lets tests and a second instance on one machine pick another (0: any
// free port, which the log then names).
constexpr std::uint16_t kLocalApiPort = 48700;
// All I/O of the core runs on one context served by this many threads.
constexpr int kIoThreads = 32;
// How long the stop waits for the platform to take back the server tokens.
constexpr std::chrono::seconds kRevokeWait{5};

std::uint16_t localApiPort() {
    const char* text = std::getenv("TASKHUB_PORT");
    if (text == nullptr || *text == '\0') return kLocalApiPort;
    std::uint16_t port = 0;
    const char* end = text + std::strlen(text);
    auto [last, ec] = std::from_chars(text, end, port);
    if (ec != std::errc() || last != end)
        throw std::invalid_argument(std::string("bad TASKHUB_PORT: ") + text);
    return port;
}

// How long a client has to read an answer, in seconds, from
// TASKHUB_SEND_TIMEOUT; unset or empty: 60.
std::chrono::seconds sendTimeout() {
    const char* text = std::getenv("TASKHUB_SEND_TIMEOUT");
    if (text == nullptr || *text == '\0') return std::chrono::seconds(60);
    unsigned seconds = 0;
    const char* end = text + std::strlen(text);
    auto [last, ec] = std::from_chars(text, end, seconds);
    if (ec != std::errc() || last != end || seconds == 0 || seconds > 86400)
        throw std::invalid_argument(std::string("bad TASKHUB_SEND_TIMEOUT (seconds, 1 to 86400): ") + text);
    return std::chrono::seconds(seconds);
}

// The ports of workflow HTTP servers that peers on other machines may reach,
// from TASKHUB_WORKFLOW_OPEN_PORTS ("8080,8443"); every other port a
// workflow opens listens on loopback only. Unset or empty: none.
std::set<std::uint16_t> workflowOpenPorts() {
    std::set<std::uint16_t> ports;
    const char* text = std::getenv("TASKHUB_WORKFLOW_OPEN_PORTS");
    if (!text) return ports;
    std::string_view rest(text);
    if (rest.empty()) return ports;
    for (;;) {
        const auto comma = rest.find(',');
        const auto item = rest.substr(0, comma);
        std::uint16_t port = 0;
        auto [last, ec] = std::from_chars(item.data(), item.data() + item.size(), port);
        if (ec != std::errc() || last != item.data() + item.size() || port == 0)
            throw std::invalid_argument(std::string("bad TASKHUB_WORKFLOW_OPEN_PORTS: ") + text);
        ports.insert(port);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    return ports;
}

// The log's folder: the work folder, or the one systemd made for the
// unit's LogsDirectory= (the first of LOGS_DIRECTORY's ":"-separated list).
std::filesystem::path logFolderOf(const std::filesystem::path& workFolder) {
    const char* logs = std::getenv("LOGS_DIRECTORY");
    if (logs == nullptr || *logs == '\0') return workFolder;
    const std::string_view list(logs);
    return std::filesystem::path(std::string(list.substr(0, list.find(':'))));
}

std::string programVersion() {
    const auto info = orvo::ModuleInfoImpl::instance().moduleInfo({});
    return info.fileVersion ? orvo::toString(*info.fileVersion) : "unknown";
}

constexpr char kUsage[] =
    "Usage: taskhub [--help | --version]\n"
    "Serves the local API of the desktop program on 127.0.0.1:48700 (TASKHUB_PORT replaces the port)\n"
    "and runs in the foreground until SIGTERM, SIGINT or SIGHUP. Its folders, settings and\n"
    "environment are described in client/taskhub/README.md.\n";

// The answer to the command line, which carries nothing but these two
// options; none when the service is to start.
std::optional<int> answerCommandLine(int argc, char** argv) {
    if (argc <= 1) return std::nullopt;
    const std::string_view option = argv[1];
    if (argc == 2 && option == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (argc == 2 && option == "--version") {
        std::cout << "taskhub " << programVersion() << "\n";
        return 0;
    }
    std::cerr << "taskhub: unknown option " << (argc == 2 ? option : "list") << "\n" << kUsage;
    return 2;
}

// The reason of a failure as one line: a file-system error's own words.
std::string reasonOf(const std::exception& e) {
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
        return fs->code().message();
    return e.what();
}

// Holds "taskhub.lock" in the log folder locked while the service runs, so
// that a second taskhub with the same folder never opens, rotates or moves
// the running one's log (it names its file as the running one's). Throws
// the reason it cannot: the folder cannot be made or written, or it is
// taken.
int lockLogFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / "taskhub.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::filesystem::filesystem_error("open", path,
                                                std::error_code(errno, std::generic_category()));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            throw std::runtime_error("another taskhub runs with this log folder (it holds taskhub.lock)");
        throw std::filesystem::filesystem_error("flock", path,
                                                std::error_code(error, std::generic_category()));
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = answerCommandLine(argc, argv)) return *answered;
    // Before the logger and the services' thread pools start their threads,
    // which would otherwise take a SIGTERM and end the process unstopped.
    Service::blockControlSignals();
    // A call's large buffers (a body, a document, a signature) go back to
    // the system when freed. Left to itself glibc raises its mmap threshold
    // to the largest block freed so far (up to 32 MiB) and keeps up to twice
    // that free at the top of each arena, one per worker thread that
    // allocated: after a few large calls at once the service stayed hundreds
    // of MiB larger, all of it free, which malloc_trim does not give back.
    // Thresholds that are set stay where they are.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    // The main thread keeps the program's name: it is the process's name in
    // ps, pgrep and ss. The workers are named as they start.
    const std::filesystem::path workFolder = core::serviceWorkFolder();
    // Settings and secrets are read from a folder that no other account
    // could have swapped for one of its own, or not at all.
    if (const auto why = core::workFolderExposure(workFolder)) {
        std::cerr << "taskhub: refusing to start: " << *why << std::endl;
        return 1;
    }
    const std::filesystem::path logFolder = logFolderOf(workFolder);
    orvo::Logger logger;
    try {
        // Taken for the life of the process; the descriptor closes at exit.
        lockLogFolder(logFolder);
        // Callers choose some of what the service logs: no text of theirs
        // may begin a record.
        orvo::Logger::Limits limits;
        limits.escapeLineBreaks = true;
        logger.init(logFolder, "log", limits);
    } catch (const std::exception& e) {
        std::cerr << "taskhub: cannot open the log in " << logFolder.string() << ": " << reasonOf(e)
                  << std::endl;
        return 1;
    }

    try {
        auto xmlLibraries = std::make_shared<orvo::xml::DocumentFactory::GlobalInitializer>();
        auto io = std::make_shared<boost::asio::io_context>();
        auto work =
            std::make_shared<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
                io->get_executor());
        auto context = std::make_shared<core::ServiceContext>(*io);
        context->setProvider(orvo::crypto::CapiProvider::create());

        http_server::Routes routes;
        // Each route says from a request's head what it takes, before the
        // body is read.
        http_server::HeadChecks checks;
        auto settings =
            std::make_shared<core::SettingsService>(context, core::Administrators::fromEnvironment());
        try {
            settings->loadGlobalSettings();
        } catch (const std::exception& e) {
            // The sign-in dialog can store new ones: the service goes on.
            ORVO_LOG(error) << "global settings not loaded: " << boost::diagnostic_information(e);
        }
        routes["/auth/new"] = core::NewTokenHandler(context, settings);
        checks["/auth/new"] = &core::NewTokenHandler::admit;
        core::registerService(std::make_shared<core::AuthService>(context), context, routes, &checks);
        core::registerService(std::make_shared<core::EventService>(context), context, routes, &checks);
        core::registerService(std::make_shared<core::CryptoService>(
                                  context, core::CryptoService::attachedFileLimitFromEnvironment(),
                                  core::CryptoService::detachedFileLimitFromEnvironment()),
                              context, routes, &checks);
        core::registerService(std::make_shared<core::MonitService>(context), context, routes, &checks);
        core::registerService(settings, context, routes, &checks);
        core::registerService(std::make_shared<core::WorkflowService>(context), context, routes, &checks);
        // The context outlives every session, and so every login that starts one.
        context->setRuntimeStarter(
            [raw = context.get()](core::UserSession& user) { user.createRuntime(*raw); });
        // Each person's run-time gets its own servers for the ports its
        // workflows open, on loopback unless the machine's setting opens them.
        core::aux::HttpServerOptions serverOptions;
        serverOptions.openPorts = workflowOpenPorts();
        context->setWorkflowHttpServerFactory(
            [serverOptions] { return std::make_shared<core::aux::HttpServer>(serverOptions); });

        auto config = std::make_shared<http_server::Config>();
        config->host = "127.0.0.1";
        config->port = localApiPort();
        config->keepAlive = true;
        // Any process of the machine may connect: a client that stops
        // half-way, or keeps a connection it does not use, is let go after
        // seconds (the desktop reconnects at once), and at most
        // maxConnections are open (fewer than the unit's descriptor limit).
        config->firstRequestTimeout = std::chrono::seconds(10);
        config->nextRequestTimeout = std::chrono::seconds(30);
        config->bodyTimeout = std::chrono::seconds(30);
        config->sendTimeout = sendTimeout();
        config->maxConnections = 512;
        // Half each: the connections that one machine user keeps busy (long
        // polls, bodies that never come) leave room for the others, and when
        // they are all taken a user who holds fewer takes the place of the
        // one who holds the most. A desktop's bursts (200 sign-ins at once
        // in the load tests) stay well within it.
        config->maxConnectionsPerUser = 256;
        // Each route takes less; a path without one reads no more either.
        config->maxBodySize = core::kLargestCallBody;
        // Only names of this machine: a page whose host name a resolver
        // rebinds to 127.0.0.1 still sends its own name.
        config->loopbackHostOnly = true;
        const http_server::PathRouter router(std::move(routes), std::move(checks));
        config->handler = router;
        config->headCheck = router.headCheck();
        auto server = std::make_shared<http_server::Server>(*io, config);
        auto threads = std::make_shared<std::vector<std::thread>>();

        Service& service = Service::instance();
        service.onStart = [workFolder, io, server, threads, config] {
            orvo::platform::installCrashHandler(workFolder / "taskhub.dmp");
            ORVO_LOG_PLAIN(info) << "starting ...";
            ORVO_LOG_PLAIN(info) << "version " << programVersion();
            // Here rather than on a worker: without its listening socket the
            // service has no purpose, and a start that cannot listen fails
            // as a start (a fatal record, the reason on standard error)
            // before anything logs it as started.
            try {
                server->listen();
            } catch (const std::system_error& e) {
                ORVO_LOG(error) << boost::diagnostic_information(e);
                throw std::runtime_error("cannot listen on " + config->host + ":" +
                                         std::to_string(config->port) + ": " + e.what());
            }
            for (int i = 0; i < kIoThreads; ++i) {
                threads->emplace_back([io] {
                    orvo::setThreadName("main_thread");
                    io->run();
                });
            }
            ORVO_LOG_PLAIN(info) << "started";
        };
        auto stop = [xmlLibraries, io, work, server, threads, context] {
            ORVO_LOG_PLAIN(info) << "stopping ...";
            server->stop();
            // The revokes need the I/O context running: they go first, with
            // a bounded wait, so that a platform that does not answer cannot
            // hold the stop.
            if (!context->closeAllAppSessions(kRevokeWait))
                ORVO_LOG_PLAIN(warning) << "server tokens not revoked within " << kRevokeWait.count() << " s";
            work->reset();
            io->stop();
            for (auto& thread : *threads) {
                if (thread.joinable()) thread.join();
            }
            threads->clear();
            google::protobuf::ShutdownProtobufLibrary();
            ORVO_LOG_PLAIN(info) << "stopped";
            orvo::platform::uninstallCrashHandler();
        };
        service.onStop = stop;
        service.onShutdown = stop;
        const bool clean = service.start();
        // The callbacks hold the process state; it goes now, in the reverse
        // order of its making, not with the service object at exit.
        service.onStart = nullptr;
        service.onStop = nullptr;
        service.onShutdown = nullptr;
        return clean ? 0 : 1;
    } catch (const std::exception& e) {
        ORVO_LOG(fatal) << boost::diagnostic_information(e);
        std::cerr << "taskhub: start failed: " << e.what() << std::endl;
        return 1;
    }
}
