#include "service/service.h"

#include "utils/log.h"
#include "utils/thread_name.h"

#include <boost/exception/diagnostic_information.hpp>

#include <cerrno>
#include <ctime>
#include <iostream>
#include <pthread.h>
#include <signal.h>
#include <thread>

namespace nuvex::orvo::platform {

namespace {

sigset_t controlSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // A closed terminal: the program started from it stops as on SIGTERM.
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

const char* toString(State state) {
    switch (state) {
        case State::Stopped:
            return "stopped";
        case State::StartPending:
            return "start pending";
        case State::Running:
            return "running";
        case State::StopPending:
            return "stop pending";
        case State::PausePending:
            return "pause pending";
        case State::Paused:
            return "paused";
        case State::ContinuePending:
            return "continue pending";
    }
    return "unknown";
}

Service& Service::instance() {
    static Service service;
    return service;
}

void Service::setState(State state) {
    state_ = state;
    ORVO_LOG_PLAIN(debug) << "service state: " << toString(state);
}

void Service::blockControlSignals() {
    const sigset_t set = controlSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool Service::start() {
    const sigset_t set = controlSignals();
    // Every thread the program made since blockControlSignals inherited the
    // mask, so the signals reach only the wait below.
    blockControlSignals();

    std::thread service([this] { entry(); });
    // The wait wakes now and then to see requestStop and a failed start.
    const timespec period{0, 200 * 1000 * 1000};
    for (;;) {
        siginfo_t info;
        const int signal = sigtimedwait(&set, &info, &period);
        if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP) {
            ORVO_LOG_PLAIN(info) << "signal " << signal << " received";
            break;
        }
        if (stopRequested_ || startFailed_) break;
    }
    // A stop control while the service is still starting waits for the
    // start to end, so that onStop never runs beside onStart.
    service.join();
    if (!startFailed_) handleControl(Control::Stop);
    return !failed_ && !startFailed_;
}

void Service::requestStop(bool failed) {
    if (failed) failed_ = true;
    stopRequested_ = true;
}

void Service::entry() {
    setThreadName("service");
    setState(State::StartPending);
    try {
        if (onStart) onStart();
        setState(State::Running);
    } catch (const std::exception& e) {
        ORVO_LOG(fatal) << boost::diagnostic_information(e);
        // One line where an administrator looks first: the terminal, or the
        // journal under systemd.
        std::cerr << program_invocation_short_name << ": start failed: " << e.what() << std::endl;
        setState(State::Stopped);
        startFailed_ = true;
    }
}

void Service::handleControl(Control control) {
    struct Step {
        Callback* callback;
        State pending;
        State final;
    };
    Step step{};
    switch (control) {
        case Control::Stop:
            step = {&onStop, State::StopPending, State::Stopped};
            break;
        case Control::Shutdown:
            step = {&onShutdown, State::StopPending, State::Stopped};
            break;
        case Control::Pause:
            step = {&onPause, State::PausePending, State::Paused};
            break;
        case Control::Continue:
            step = {&onContinue, State::ContinuePending, State::Running};
            break;
    }
    // Pause and continue are offered only together.
    if ((control == Control::Pause || control == Control::Continue) && !(onPause && onContinue)) return;
    if (!*step.callback) return;
    setState(step.pending);
    try {
        (*step.callback)();
    } catch (const std::exception& e) {
        ORVO_LOG(error) << boost::diagnostic_information(e);
        failed_ = true;
    }
    setState(step.final);
}

}  // namespace nuvex::orvo::platform
