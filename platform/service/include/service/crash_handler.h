// The crash handler of a service: when the process is about to die from a
// fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), it writes a dump
// file with the signal, the faulting address, the thread and a backtrace of
// the crashing thread, then lets the signal end the process as it would have
// without the handler (so a core dump, when enabled, still follows).
//
// The handler uses only async-signal-safe calls; the dump path is copied
// into static storage at install time. install and uninstall are called by
// the program's start and stop, not concurrently; a second install replaces
// the path.
#pragma once

#include <filesystem>

namespace nuvex::orvo::platform {

// Returns false (and installs nothing) when the path does not fit.
bool installCrashHandler(const std::filesystem::path& dumpPath);
// Restores the signal dispositions that were in force before install.
void uninstallCrashHandler();

}  // namespace nuvex::orvo::platform
