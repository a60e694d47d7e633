// Service: the one service object of a program that runs as a system
// service, in place of the Windows service control manager.
//
// The program sets the callbacks it offers and hands its main thread to
// start(). start() runs onStart on a thread of its own and turns the
// termination signals into controls on the main thread: SIGTERM, SIGINT and
// SIGHUP (the terminal it was started from closed) are the stop control (a
// system shutdown reaches services as SIGTERM too, so it takes the same
// path). A failed onStart is logged as fatal and named in one line on
// standard error. Pause and continue have no signal and are
// never offered. Each state change is logged; the program stays in the
// foreground and needs no service manager, so it runs the same from a
// console, under systemd (Type=simple) or from a script.
//
//   Service::blockControlSignals();   // first thing in main
//   Service& service = Service::instance();
//   service.onStart = [&] { ... };
//   service.onStop = service.onShutdown = [&] { ... };
//   service.start();   // returns once the service has stopped
//
// The callbacks are set before start and not changed while it runs.
// requestStop and state may be called from any thread.
#pragma once

#include <atomic>
#include <functional>

namespace nuvex::orvo::platform {

enum class State { Stopped, StartPending, Running, StopPending, PausePending, Paused, ContinuePending };

enum class Control { Stop, Shutdown, Pause, Continue };

const char* toString(State state);

class Service {
public:
    using Callback = std::function<void()>;

    static Service& instance();

    Callback onStart;
    Callback onStop;
    Callback onShutdown;
    Callback onPause;
    Callback onContinue;

    // Blocks SIGTERM, SIGINT and SIGHUP for the calling thread and every thread it
    // creates after this. A signal goes to any thread that does not block
    // it, and there its default action ends the process at once: a program
    // calls this first thing in main, before anything (a logger, a thread
    // pool) starts a thread. Safe to call more than once.
    // REQUIRES: no other thread has been started yet.
    static void blockControlSignals();

    // Blocks the stop signals for this thread and every thread created
    // after it (see blockControlSignals), starts the service thread and handles controls until the
    // service has stopped: after a stop control, or at once when onStart
    // failed. Returns whether the service started and stopped cleanly (no
    // failed onStart, no requestStop with failure). One start per process.
    bool start();

    // Makes the main thread handle the stop control as if a signal had come;
    // `failed` makes start() report the run as failed.
    void requestStop(bool failed);

    State state() const { return state_; }

    // Runs one control as the main thread does; a control whose callback is
    // empty is ignored (exposed for the tests).
    void handleControl(Control control);

private:
    Service() = default;
    void entry();
    void setState(State state);

    std::atomic<State> state_{State::Stopped};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> startFailed_{false};
};

}  // namespace nuvex::orvo::platform
