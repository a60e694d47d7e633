// The FTP actions against pyftpdlib on loopback (plain, and explicit TLS
// with a certificate made for the test), and against a listener that never
// greets, for time-outs and stops. Every row runs its expression in a
// definition of its own, as workflows run them.
#include "workflow/ftp_actions.h"

#include "test_runtime.h"

#include "testing/log_capture.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"
#include "transferloop/error.h"
#include "utils/errors/workflow.h"

#include <arpa/inet.h>
#include <boost/algorithm/string/replace.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <unistd.h>

namespace nuvex::orvo::workflow::test::ftp_actions_test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// Serves `root` to "user" / "secret" (and "nobody" without rights), writes
// every command line it receives to `log` and prints "port=<n>"; with a
// certificate it speaks only TLS on both channels. Ends when its standard
// input closes.
constexpr const char* kServer = R"(
import os, sys, threading
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, log, cert = sys.argv[1], sys.argv[2], sys.argv[3]
base = FTPHandler
if cert:
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
    # libcurl starts the data channel's handshake before the transfer
    # command; pyftpdlib would take those bytes for a hang-up.
    class DTP(TLS_DTPHandler):
        def readable(self):
            return self._ssl_accepting or self._ssl_want_read or super().readable()
    base = TLS_FTPHandler
    base.dtp_handler = DTP
    base.certfile = cert
    base.tls_control_required = True
    base.tls_data_required = True
class Handler(base):
    def pre_process_command(self, line, cmd, arg):
        with open(log, 'a') as f:
            f.write(repr(line) + '\n')
        return super().pre_process_command(line, cmd, arg)
authorizer = DummyAuthorizer()
authorizer.add_user('user', 'secret', root, perm='elradfmwMT')
Handler.authorizer = authorizer
Handler.passive_ports = None
server = FTPServer(('127.0.0.1', 0), Handler)
print('port=%d' % server.socket.getsockname()[1], flush=True)
threading.Thread(target=lambda: (sys.stdin.read(), server.close_all(), os._exit(0)), daemon=True).start()
server.serve_forever(handle_exit=False)
)";

// Runs the Python server as a child process connected by two pipes. Its output delivers the port,
// and closing its input asks it to end. Files under root() are what clients see, and commands()
// shows what they sent, so tests can check both the effect and the traffic. The constructor
// returns only once the port is known, so url() can be used at once.
class FtpPeer {
public:
    explicit FtpPeer(const fs::path& cert = {}) {
        root_ = dir_ / "root";
        fs::create_directories(root_);
        std::ofstream(dir_ / "server.py") << kServer;
        std::ofstream(root_ / "in.txt") << "hello ftp";
        // An empty cert becomes an empty third argument, which the script treats as false and so
        // serves without TLS.
        const std::vector<std::string> args = {ORVO_PYTHON3,
                                               "-B",
                                               (dir_ / "server.py").string(),
                                               root_.string(),
                                               (dir_ / "commands.log").string(),
                                               cert.string()};
        int in[2], out[2];
        // Close-on-exec keeps the pipe ends out of other programs this process may start. A stray
        // copy of the input's write end would keep the server from ever seeing its input close.
        // The copies made by dup2 in the child do not carry the flag.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<char*> argv;
        // argv only borrows the strings' buffers, so args must outlive the execv. The array is
        // built before the fork because a child of a multi-threaded process should not allocate
        // memory before it execs.
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            if (dup2(in[0], STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0) _exit(127);
            execv(argv[0], argv.data());
            // Reached only if execv failed. _exit skips the exit handlers and stream buffers
            // copied from the parent, which would otherwise run or be flushed twice.
            _exit(127);
        }
        close(in[0]);
        // The parent must drop its copy of the write end; while it is open, a server that dies
        // early would show up as a time-out and not as end of file.
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        std::string line;
        char c;
        // The ten seconds apply to the wait for each byte, not to the whole line. The loop also
        // ends when the child closes its output, leaving a partial or empty line for the check
        // below.
        pollfd p{fromChild_, POLLIN, 0};
        while (poll(&p, 1, 10000) > 0 && read(fromChild_, &c, 1) == 1 && c != '\n') line.push_back(c);
        if (!line.starts_with("port=")) {
            // The destructor does not run for an object whose constructor throws, so the child and
            // the pipes have to be released here.
            stop();
            throw std::runtime_error("pyftpdlib said \"" + line + "\" in place of its port");
        }
        port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
    }
    ~FtpPeer() { stop(); }

    std::string url(const std::string& path = "") const {
        return "ftp://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    const fs::path& root() const { return root_; }
    // Gives an empty string when no command has been logged yet, as the file is created by the
    // first one. Each line is a Python repr, so control characters appear escaped.
    std::string commands() const {
        std::ifstream in(dir_ / "commands.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void clearCommands() const { fs::remove(dir_ / "commands.log"); }

private:
    // The order matters: closing the input makes the server exit, the read loop gives it time to
    // do so, and SIGKILL deals with one that has hung. The child is not reaped before waitpid, so
    // its pid cannot have passed to another process when kill runs. The -1 values make a second
    // call do nothing.
    void stop() {
        if (toChild_ >= 0) close(toChild_);
        toChild_ = -1;
        if (pid_ > 0) {
            pollfd p{fromChild_, POLLIN, 0};
            char c;
            // End of its output shows it has gone.
            while (poll(&p, 1, 5000) > 0 && read(fromChild_, &c, 1) == 1) {
            }
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (fromChild_ >= 0) close(fromChild_);
        fromChild_ = -1;
    }

    ::nuvex::orvo::testing::TempDir dir_;
    fs::path root_;
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::uint16_t port_ = 0;
};

// A port that accepts connections (into its backlog) and never says a word:
// an FTP client waits there for the greeting.
class SilentPort {
public:
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back. Nothing
    // calls accept: the kernel completes connections for a listening socket by itself, so a client
    // connects and then waits.
    SilentPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 16);
        socklen_t size = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentPort() { close(fd_); }
    std::string url() const { return "ftp://127.0.0.1:" + std::to_string(port_) + "/f"; }

private:
    int fd_;
    std::uint16_t port_;
};

// Makes setDebug callable from evaluate, which needs the debug records.
class FtpRuntime : public TestRuntime {
public:
    using TestRuntime::setDebug;
};

// to_string turns each action's value into text, so evaluate can cast every result to std::string
// and a row for an action without output expects "". The get_var comes last because the sequence's
// value is the result of the event.
const char* const kTemplate = R"(<wf><document_data/><states initial="idle">
  <state id="idle"><on_enter><noop/></on_enter><transition event="run" target="probe"/></state>
  <state id="probe"><on_enter><sequence>
    <var name="result"><value><to_string><value>EXPRESSION</value></to_string></value></var>
    <get_var name="result"/>
  </sequence></on_enter></state>
</states></wf>)";

// "!<category>:<code>" for system errors.
std::string describe(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to get at the type behind an exception_ptr. system_error has to be
        // caught before its base std::exception, or the category and code would be lost. A libcurl
        // time-out becomes "!curl:28".
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return "!" + std::string(e.code().category().name()) + ":" + std::to_string(e.code().value());
    } catch (const std::exception& e) {
        return std::string("!other ") + e.what();
    }
}

// outcome holds either the result's text or a text starting with "!". The records are shared
// pointers, so they can be inspected after the workflow has gone.
struct Run {
    std::string outcome;
    std::vector<std::shared_ptr<abstract_workflow::ActionDebugInfo>> records;
};

// Runs each expression in its own definition, one after another.
std::vector<Run> evaluate(const std::vector<std::string>& expressions,
                          const ftp::client::FtpSettings& settings = {}) {
    ::nuvex::orvo::testing::TempDir dir;
    FtpRuntime runtime;
    runtime.environment().setFtpSettings(settings);
    runtime.setDebug(true);
    // Sized up front: there is one slot for each expression, and the debug handler below writes
    // into runs[i], which must not move while a workflow runs.
    std::vector<Run> runs(expressions.size());
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        std::string xml = kTemplate;
        boost::algorithm::replace_first(xml, "EXPRESSION", expressions[i]);
        const auto file = dir / ("row" + std::to_string(i) + ".xml");
        std::ofstream(file) << xml;
        // A non-empty outcome at this stage marks a definition that did not load; the second loop
        // skips it, and the other rows still run.
        if (!runtime.loadWorkflow(file)) runs[i].outcome = "!definition";
    }
    runtime.start();
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        if (!runs[i].outcome.empty()) continue;
        auto workflow = runtime.createWorkflow("row" + std::to_string(i));
        std::mutex mutex;
        workflow->debugInfo().connect([&](const abstract_workflow::DebugInfo& info) {
            std::lock_guard lock(mutex);
            for (const auto& record : info.actions) runs[i].records.push_back(record);
        });
        // The 20 seconds are a backstop for the test itself. Rows that expect a transfer's own
        // time-out use limits of a few seconds, so "!timeout" means that the action's limit did
        // not work.
        auto future = workflow->processEventAsync({{}, "run", {}});
        if (future.wait_for(20s) != std::future_status::ready) {
            runs[i].outcome = "!timeout";
            continue;
        }
        try {
            // A result that is not a string throws std::bad_any_cast here and ends up as "!other
            // ...", which makes the row fail without ending the run.
            runs[i].outcome = std::any_cast<std::string>(future.get().result);
        } catch (const std::exception&) {
            runs[i].outcome = describe(std::current_exception());
        }
    }
    return runs;
}

struct Row {
    std::string expression;
    std::string expected;
};

void expectRows(const std::vector<Row>& rows, const ftp::client::FtpSettings& settings = {}) {
    std::vector<std::string> expressions;
    // Runs come back in the order of the expressions, so the index ties each outcome to its row.
    for (const auto& row : rows) expressions.push_back(row.expression);
    const auto runs = evaluate(expressions, settings);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(runs[i].outcome, rows[i].expected) << rows[i].expression;
}

// `more` is pasted in as further attributes. Pass "" to send no login, for instance when the URL
// carries one, or a full list to change the password or add a time-out.
std::string download(const std::string& fullUrl,
                     const std::string& more = "username='user' password='secret'") {
    return "<ftp_download full_url='" + fullUrl + "' " + more + "/>";
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FtpSchemeTest, OnlyFtpAndFtpsAreKept) {
    using ftp::client::ensureFtpScheme;
    // A missing scheme becomes ftp. Schemes are matched without regard to case but keep their
    // spelling, and the "://" inside a query is not taken for one.
    EXPECT_EQ(ensureFtpScheme("host/a"), "ftp://host/a");
    EXPECT_EQ(ensureFtpScheme("ftp://host/a"), "ftp://host/a");
    EXPECT_EQ(ensureFtpScheme("FTP://host/a"), "FTP://host/a");
    EXPECT_EQ(ensureFtpScheme("FtpS://host/a"), "FtpS://host/a");
    EXPECT_EQ(ensureFtpScheme("host/a?x=http://y"), "ftp://host/a?x=http://y");
    for (const char* refused : {"file:///etc/passwd", "http://host/a", "gopher://host/", "sftp://host/a"}) {
        EXPECT_THROW(ensureFtpScheme(refused), std::system_error) << refused;
    }
    using ftp::client::withoutCredentials;
    // The login ends at the last "@" before the first slash of the path. So "u@x:p@host" loses
    // everything up to the second "@", while the "@" in "/a@b" stays.
    EXPECT_EQ(withoutCredentials("ftp://u:p@host/a@b"), "ftp://host/a@b");
    EXPECT_EQ(withoutCredentials("u:p@host:21/a"), "host:21/a");
    EXPECT_EQ(withoutCredentials("ftp://u@x:p@host/"), "ftp://host/");
    EXPECT_EQ(withoutCredentials("ftp://host/a"), "ftp://host/a");
    EXPECT_EQ(withoutCredentials(""), "");
}

TEST(FtpActionsTest, AgainstPyftpdlib) {
    FtpPeer peer;
    fs::create_directories(peer.root() / "gone");
    std::ofstream(peer.root() / "old.txt") << "x";
    const std::string up = peer.url("up.txt");
    const std::string withLogin = "username='user' password='secret'";
    ::nuvex::orvo::testing::LogCapture log;
    // The rows run in order against one server, and some rely on earlier ones: the second mkd of
    // "made" and the second rm of "old.txt" fail because the first succeeded. Numbers after
    // "!curl:" are libcurl result codes; 21 there means that the server refused a command sent
    // outside a transfer.
    expectRows({
        {download(peer.url("in.txt")), "hello ftp"},
        {"<ftp_download url='" + peer.url("in.txt") + "' " + withLogin + "/>", "hello ftp"},
        // full_url wins over url.
        {"<ftp_download full_url='" + peer.url("in.txt") + "' url='" + peer.url("none") + "' " + withLogin +
             "/>",
         "hello ftp"},
        {download(peer.hostPort() + "/in.txt"), "hello ftp"},
        {download("FTP://" + peer.hostPort() + "/in.txt"), "hello ftp"},
        {download("ftp://user:secret@" + peer.hostPort() + "/in.txt", ""), "hello ftp"},
        {download(peer.url("missing.txt")), "!curl:78"},
        {download(peer.url("in.txt"), "username='user' password='wrong'"), "!curl:67"},
        {"<ftp_download " + withLogin + "/>", "!curl:3"},
        // ftps is implicit TLS: a plain server never completes the handshake.
        {download("ftps://" + peer.hostPort() + "/in.txt", withLogin + " timeout_sec='5'"), "!curl:35"},

        {"<ftp_upload full_url='" + up + "' content='hello' " + withLogin + "/>", ""},
        {"<ftp_upload full_url='" + peer.url("empty.txt") + "' " + withLogin + "/>", ""},
        {"<ftp_upload full_url='" + peer.url("nodir/up.txt") + "' content='hello' " + withLogin + "/>",
         "!curl:9"},
        {"<ftp_upload " + withLogin + " content='hello'/>", "!curl:3"},

        {"<ftp_mkd host='" + peer.hostPort() + "' path='made' " + withLogin + "/>", ""},
        {"<ftp_mkd host='" + peer.url() + "' path='made2' " + withLogin + "/>", ""},
        {"<ftp_mkd host='" + peer.url() + "' path='made' " + withLogin + "/>", "!curl:21"},
        {"<ftp_rmd host='" + peer.url() + "' path='gone' " + withLogin + "/>", ""},
        {"<ftp_rm host='" + peer.url() + "' path='old.txt' " + withLogin + "/>", ""},
        {"<ftp_rm host='" + peer.url() + "' path='old.txt' " + withLogin + "/>", "!curl:21"},
    });
    // An upload or folder command reports only "", so its effect has to be checked on the server's
    // disk.
    EXPECT_EQ(fileText(peer.root() / "up.txt"), "hello");
    EXPECT_TRUE(fs::exists(peer.root() / "empty.txt"));
    // This upload had no content attribute, which stores an empty file and is not an error.
    EXPECT_EQ(fs::file_size(peer.root() / "empty.txt"), 0u);
    EXPECT_TRUE(fs::is_directory(peer.root() / "made"));
    EXPECT_TRUE(fs::is_directory(peer.root() / "made2"));
    EXPECT_FALSE(fs::exists(peer.root() / "gone"));
    EXPECT_FALSE(fs::exists(peer.root() / "old.txt"));

    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("download ftp url " + peer.url("in.txt")));
    EXPECT_THAT(text, HasSubstr("successfully downloaded from " + peer.url("in.txt")));
    EXPECT_THAT(text, HasSubstr("download ftp url ftp://" + peer.hostPort() + "/in.txt"));
    // The line names full_url, empty when the file came from url.
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::EndsWith("download ftp url ")));
    // Neither the URL's login nor the arguments' password reach the log.
    EXPECT_THAT(text, Not(HasSubstr("secret")));
    // "user:" would appear if a URL were logged with its login, even with the password masked.
    EXPECT_THAT(text, Not(HasSubstr("user:")));
}

TEST(FtpActionsTest, ArgumentsThatCouldInjectCommandsConnectNowhere) {
    FtpPeer peer;
    std::ofstream(peer.root() / "keep.txt") << "x";
    const std::string withLogin = "username='user' password='secret'";
    // FTP's control channel is made of lines, so a CR or LF inside an argument would end one
    // command and start another. The breaks are written as character references because literal
    // ones would reach the action as spaces. "!workflow:21" comes from the workflow category and
    // has nothing to do with libcurl's code 21.
    expectRows({
        {"<ftp_rm host='" + peer.url() + "' path='keep.txt&#13;&#10;RMD /' " + withLogin + "/>",
         "!workflow:21"},
        {"<ftp_mkd host='" + peer.url() + "' path='a&#10;DELE keep.txt' " + withLogin + "/>", "!workflow:21"},
        {"<ftp_rmd host='" + peer.url() + "' path='a&#13;' " + withLogin + "/>", "!workflow:21"},
        {"<ftp_rm host='" + peer.url() + "&#10;DELE keep.txt' path='x' " + withLogin + "/>", "!workflow:21"},
        {download(peer.url("in.txt&#13;&#10;DELE keep.txt")), "!workflow:21"},
        {download(peer.url("in.txt"), "username='user&#10;DELE keep.txt' password='secret'"), "!workflow:21"},
        {download(peer.url("in.txt"), "username='user' password='secret&#13;&#10;DELE keep.txt'"),
         "!workflow:21"},
        {download(peer.url("in.txt"), "username='user' password='secret' timeout_sec='-1'"), "!workflow:21"},
        {download("file:///etc/passwd"), "!workflow:21"},
        {download("http://" + peer.hostPort() + "/in.txt"), "!workflow:21"},
        {download("gopher://" + peer.hostPort() + "/in.txt"), "!workflow:21"},
        // Percent-encoded line breaks are libcurl's to refuse.
        {download(peer.url("in.txt%0d%0aDELE%20keep.txt")), "!curl:3"},
    });
    EXPECT_TRUE(fs::exists(peer.root() / "keep.txt"));
    // commands() is also empty when the server was never contacted, so this holds both for
    // arguments refused early and for a connection that sent only harmless commands.
    EXPECT_THAT(peer.commands(), Not(HasSubstr("DELE")));
    EXPECT_THAT(peer.commands(), Not(HasSubstr("RMD")));
}

TEST(FtpActionsTest, DownloadsAreCapped) {
    FtpPeer peer;
    ftp::client::FtpSettings settings;
    // "hello ftp" is 9 bytes long, so a cap of 9 lets it through and the cap of 8 below fails it:
    // the limit is the largest size allowed.
    settings.maxDownloadSize = 9;
    expectRows({{download(peer.url("in.txt")), "hello ftp"}}, settings);
    settings.maxDownloadSize = 8;
    expectRows({{download(peer.url("in.txt")), "!curl:63"}}, settings);
}

TEST(FtpActionsTest, ThePasswordStaysOutOfTheDebugRecord) {
    FtpPeer peer;
    // One download succeeds and one fails, so the record is checked on both paths.
    const auto runs = evaluate({download(peer.url("in.txt")), download(peer.url("none"))});
    for (const auto& run : runs) {
        // Without this flag the test would pass with no ftp_download record at all, since the
        // loops would have nothing to compare. It also shows that the password argument is still
        // listed, only not with its value.
        bool seen = false;
        for (const auto& record : run.records) {
            // The definition's other actions may leave records too; only the download takes the
            // password.
            if (record->name != "ftp_download") continue;
            for (const auto& argument : record->arguments) {
                EXPECT_NE(argument->value, "secret") << argument->name;
                if (argument->name == "password") seen = true;
                if (argument->name == "username") {
                    EXPECT_EQ(argument->value, "user");
                }
            }
        }
        EXPECT_TRUE(seen) << run.outcome;
    }
}

TEST(FtpActionsTest, ASilentServerTimesOut) {
    SilentPort silent;
    // One transfer and one bare command, so that timeout_sec is shown to work for both kinds of
    // action.
    expectRows({{"<ftp_download full_url='" + silent.url() + "' timeout_sec='1'/>", "!curl:28"},
                {"<ftp_mkd host='" + silent.url() + "' path='x' timeout_sec='1'/>", "!curl:28"}});
}

// The service's bound ends a transfer whose definition asks for no limit
// or for a longer one.
TEST(FtpActionsTest, TheServiceBoundHoldsWhateverTheDefinitionAsks) {
    SilentPort silent;
    ftp::client::FtpSettings settings;
    // Shorter than both requests below: 0 asks for no limit and 3600 for an hour, yet both end
    // with libcurl's time-out. If the bound were not applied, evaluate would give up after 20
    // seconds and report "!timeout".
    settings.totalTimeout = std::chrono::seconds(1);
    expectRows({{"<ftp_download full_url='" + silent.url() + "' timeout_sec='0'/>", "!curl:28"},
                {"<ftp_mkd host='" + silent.url() + "' path='x' timeout_sec='3600'/>", "!curl:28"}},
               settings);
}

TEST(FtpActionsTest, StoppingTheWorkflowEndsItsTransfer) {
    SilentPort silent;
    ::nuvex::orvo::testing::TempDir dir;
    FtpRuntime runtime;
    std::string xml = kTemplate;
    boost::algorithm::replace_first(xml, "EXPRESSION",
                                    "<ftp_download full_url='" + silent.url() + "' timeout_sec='0'/>");
    std::ofstream(dir / "stalled.xml") << xml;
    ASSERT_TRUE(runtime.loadWorkflow(dir / "stalled.xml"));
    runtime.start();
    auto workflow = runtime.createWorkflow("stalled");
    // Far longer than the 10 seconds allowed below, so a grace period running out cannot be what
    // ends the transfer; stop itself has to interrupt it.
    workflow->setStopGracePeriod(60s);
    auto future = workflow->processEventAsync({{}, "run", {}});
    // Without a limit the transfer would wait for ever.
    ASSERT_EQ(future.wait_for(300ms), std::future_status::timeout);
    workflow->stop();
    // An ASSERT, because get() on a future that is not ready would block the test.
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    try {
        future.get();
        ADD_FAILURE() << "the stopped transfer succeeded";
    } catch (const std::system_error& e) {
        // Comparing with std::errc goes through the category's mapping to generic conditions, so
        // the test does not depend on which category the code comes from.
        EXPECT_EQ(e.code(), std::errc::operation_canceled) << e.what();
    }
}

// A certificate for 127.0.0.1, made by openssl for the test.
fs::path makeCertificate(const fs::path& dir) {
    const auto pem = dir / "server.pem";
    // The certificate signs itself, so cert.pem can later serve as the CA file. The address has to
    // be in subjectAltName because clients connect by IP and the server's identity is checked
    // against that entry.
    const auto made = ::nuvex::orvo::testing::runPeer({"openssl", "req", "-x509", "-newkey", "rsa:2048",
                                                       "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                                                       "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                                       pem.string(), "-out", (dir / "cert.pem").string()});
    // An EXPECT, since ASSERT macros return without a value and cannot be used in a function that
    // returns a path.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    // pyftpdlib reads key and certificate from one file.
    std::ofstream(pem, std::ios::app) << fileText(dir / "cert.pem");
    return pem;
}

TEST(FtpActionsTest, TlsVerifiesTheServer) {
    ::nuvex::orvo::testing::TempDir dir;
    const fs::path pem = makeCertificate(dir.path());
    // The peer keeps running through all three steps; only the client's settings change, so each
    // different outcome comes from the setting changed just before it.
    FtpPeer peer(pem);
    const std::string url = peer.url("in.txt");
    ftp::client::FtpSettings settings;
    // A server that requires TLS refuses the plain login.
    expectRows({{download(url), "!curl:67"}}, settings);
    // The URL keeps its ftp scheme: the connection starts plain and is then switched to TLS,
    // unlike ftps, which begins with the handshake.
    settings.requireTls = true;
    // Not signed by any CA the system trusts.
    expectRows({{download(url), "!curl:60"}}, settings);
    // Trusts exactly the test's certificate. The upload is there as well because the server
    // demands TLS on the data channel too, in both directions.
    settings.caFile = dir / "cert.pem";
    expectRows({{download(url), "hello ftp"},
                {"<ftp_upload full_url='" + peer.url("tls.txt") +
                     "' content='hello' username='user' password='secret'/>",
                 ""}},
               settings);
    EXPECT_EQ(fileText(peer.root() / "tls.txt"), "hello");
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test::ftp_actions_test
