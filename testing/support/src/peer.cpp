/*
 * Runs a program with posix_spawnp, with its three standard streams redirected to files in a
 * temporary folder. The input is written before the start, and the output is read back after the
 * program has ended. runShell goes through the same path with /bin/sh as the program, and
 * shellQuote prepares arguments for its command line.
 */
#include "testing/peer.h"

#include "testing/temp_dir.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace nuvex::orvo::testing {
namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The process environment with the locale pinned to C.UTF-8.
std::vector<std::string> peerEnvironment() {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        // Inherited locale settings are dropped, so the LC_ALL added below is the only one the
        // peer gets.
        if (entry.rfind("LC_", 0) != 0 && entry.rfind("LANG=", 0) != 0 && entry.rfind("LANGUAGE=", 0) != 0)
            environment.emplace_back(entry);
    }
    environment.emplace_back("LC_ALL=C.UTF-8");
    return environment;
}

// The pointers lead into the strings of `texts`, which must outlive them unchanged. The closing
// null marks the end, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Owns the file actions of one spawn.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

PeerResult runPeer(const std::vector<std::string>& argv, const PeerOptions& options) {
    if (argv.empty()) throw std::invalid_argument("runPeer: no program");
    TempDir capture;
    const std::string inPath = (capture / "stdin").string();
    const std::string outPath = (capture / "stdout").string();
    const std::string errPath = (capture / "stderr").string();
    // The unnamed stream closes at the end of this statement, so the whole input is in the file
    // before the peer opens it.
    std::ofstream(inPath, std::ios::binary) << options.input;

    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added: descriptor 1 is already open here, and its
    // duplicate shares the file offset, so neither stream overwrites the other.
    if (options.mergeStderr)
        posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
    else
        posix_spawn_file_actions_addopen(actions.get(), 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    // Added after the opens, so the capture paths do not depend on the new folder; a relative
    // argv[0] with a slash is looked up from it.
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), options.cwd.c_str());

    auto environment = peerEnvironment();
    auto envp = pointers(environment);
    std::vector<std::string> arguments(argv);
    auto args = pointers(arguments);

    PeerResult result;
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), envp.data());
    // posix_spawnp returns the error number itself, not through errno.
    if (spawned != 0) {
        result.err = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        return result;
    }
    int status = 0;
    // A signal handled in this process may interrupt the wait; the child is still there to be
    // waited for.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed for " + argv[0]);
    }
    // Exit status 3 gives 3; death by SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readAll(outPath);
    if (!options.mergeStderr) result.err = readAll(errPath);
    return result;
}

PeerResult runShell(const std::string& commandLine, PeerOptions options) {
    options.mergeStderr = true;
    return runPeer({"/bin/sh", "-c", commandLine}, options);
}

std::string shellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'. Empty text becomes '', still one
        // argument.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace nuvex::orvo::testing
