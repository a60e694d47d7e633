#include "support.h"

#include "testing/temp_dir.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <fstream>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <unistd.h>

extern char** environ;

namespace nuvex::orvo::zip::test {

std::string makeArchive(const std::vector<Entry>& entries, ZipType type, bool seekable) {
    std::ostringstream out;
    {
        Zipper zipper(out, type, seekable);
        for (const auto& entry : entries) {
            std::istringstream in(entry.content);
            zipper.addFile(entry.name, in, entry.compress, entry.utf8Name);
        }
        zipper.finish();
    }
    return out.str();
}

std::string readEntry(const Unzipper& unzipper, const std::u16string& name) {
    std::ostringstream out;
    unzipper.readFileContent(name, out);
    return out.str();
}

std::size_t endRecordAt(const std::string& archive) {
    const auto at = archive.rfind(std::string("PK\x05\x06", 4));
    if (at == std::string::npos) throw std::runtime_error("no end record");
    return at;
}

std::size_t centralDirectoryAt(const std::string& archive) {
    const auto at = archive.find(std::string("PK\x01\x02", 4));
    if (at == std::string::npos) throw std::runtime_error("no central directory");
    return at;
}

std::string sampleText(std::size_t size, unsigned seed) {
    static const char* const kWords[] = {"договор",         "document ",   "signature ", "подпись ",
                                         "2024-01-01 ",     "<Item id=\"", "\"/>\n",     "заявление ",
                                         "ИНН 7701234567 ", "\n"};
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) text += kWords[random() % std::size(kWords)];
    text.resize(size);
    return text;
}

std::string sampleBinary(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    previousSoft_ = limit.rlim_cur;
    // Without this the kernel ends the process instead of failing the write.
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previousSoft_;
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, previousHandler_);
}

ToolResult runTool(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    testing::TempDir capture;
    const std::string outPath = (capture / "stdout").string();
    const std::string errPath = (capture / "stderr").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (entry.rfind("LC_", 0) != 0 && entry.rfind("LANG=", 0) != 0) environment.emplace_back(entry);
    }
    environment.emplace_back("LC_ALL=C.UTF-8");
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argvStorage(args);
    std::vector<char*> argv;
    for (auto& a : argvStorage) argv.push_back(a.data());
    argv.push_back(nullptr);

    ToolResult result;
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.err = "cannot start " + args[0] + ": " + std::strerror(spawned);
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

ToolResult runPython(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> command{"python3", "-c", script};
    command.insert(command.end(), args.begin(), args.end());
    return runTool(command);
}

}  // namespace nuvex::orvo::zip::test
