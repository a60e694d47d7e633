/*
 * Writes a dump from inside a fatal-signal handler, then hands the signal back to whatever handled
 * it before. Installing prepares what the handler needs in advance: the path in static storage,
 * the loaded unwinder, an alternate stack and the saved dispositions. On a crash, onCrash sends
 * the dump out through plain write calls, puts the saved dispositions back and raises the signal
 * again.
 */
#include "service/crash_handler.h"

#include <sys/stat.h>
#include <sys/syscall.h>

#include <array>
#include <climits>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace nuvex::orvo::platform {

namespace {

constexpr std::array<int, 5> kSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

char dumpPath[PATH_MAX];
std::array<struct sigaction, kSignals.size()> previous;
bool installed = false;
// The crashing thread may have overflowed its stack.
alignas(16) char alternateStack[64 * 1024];

void writeText(int fd, const char* text) {
    std::size_t size = std::strlen(text);
    // write may take only part of the text, so the rest is sent in further rounds; an error gives
    // up on this piece.
    while (size > 0) {
        ssize_t n = write(fd, text, size);
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Fills the buffer from its end, lowest digit first: 26 in base 16 stores 'a', then '1' before it,
// giving "1a". The loop body runs once even for zero, so a null address prints as 0.
void writeNumber(int fd, unsigned long long value, unsigned base) {
    char digits[32];
    int i = sizeof digits;
    digits[--i] = '\0';
    do {
        digits[--i] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && i > 0);
    writeText(fd, digits + i);
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
    }
    return "signal";
}

void restore() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous[i], nullptr);
}

void onCrash(int signal, siginfo_t* info, void*) {
    // When the open fails, as it does if the path itself is a symbolic link, the dump is skipped
    // and the signal still ends the process.
    const int fd = open(dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        // A dump left by an earlier crash keeps its mode: the owner's alone.
        fchmod(fd, 0600);
        writeText(fd, "signal ");
        writeNumber(fd, static_cast<unsigned>(signal), 10);
        writeText(fd, " (");
        writeText(fd, signalName(signal));
        writeText(fd, ")\naddress 0x");
        writeNumber(fd, reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
        writeText(fd, "\nprocess ");
        writeNumber(fd, static_cast<unsigned long long>(getpid()), 10);
        writeText(fd, "\nthread ");
        writeNumber(fd, static_cast<unsigned long long>(syscall(SYS_gettid)), 10);
        writeText(fd, "\nbacktrace:\n");
        void* frames[128];
        const int count = backtrace(frames, 128);
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
    }
    // The signal ends the process as it would have without this handler.
    restore();
    // This signal is blocked while its handler runs, so the raised one stays pending and takes
    // effect under the restored disposition once onCrash returns.
    raise(signal);
}

}  // namespace

bool installCrashHandler(const std::filesystem::path& path) {
    const std::string text = path.string();
    // Equal length is refused too, because the terminating zero needs a byte.
    if (text.size() >= sizeof dumpPath) return false;
    std::memcpy(dumpPath, text.c_str(), text.size() + 1);
    // A repeated install changes only the path. Registering again would save onCrash itself in
    // previous, and restore would then bring back this handler.
    if (installed) return true;

    // backtrace loads its unwinder on first use, which must not happen in
    // the signal handler.
    void* frame[1];
    backtrace(frame, 1);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &previous[i]);
    installed = true;
    return true;
}

void uninstallCrashHandler() {
    if (!installed) return;
    restore();
    installed = false;
}

}  // namespace nuvex::orvo::platform
