#pragma once
// The operating system's requests to end the program, handed to the GUI thread
// as one call, so that the window closes as the user would close it.
//   Linux: SIGTERM and SIGINT, read through a signalfd.
//   Windows: the console's Ctrl+C, Ctrl+Break and close, log-off and shut-down
//   (console control handler), and the end of the desktop session. A close
//   request to the window itself (WM_CLOSE) arrives as the window's own close.
#include <functional>
#include <memory>

class QObject;

namespace app {

class TerminationRequests {
public:
    // Takes the requests from the system. Call it before any thread exists:
    // on Linux the signals are blocked here, and threads inherit that.
    TerminationRequests();
    ~TerminationRequests();
    TerminationRequests(const TerminationRequests &) = delete;
    TerminationRequests &operator=(const TerminationRequests &) = delete;

    // Once the application object exists: `handler` runs on the thread of
    // `context` for each request, and no more once `context` is gone.
    void deliverTo(QObject *context, std::function<void()> handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace app
