#include "app/termination.h"

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace app {

// Termination requests arrive as readable data, never as a handler: the Firebird
// client installs handlers of its own that start a shutdown thread racing the
// program's normal end; with the signals blocked in every thread they never run.
struct TerminationRequests::Impl {
    int fd = -1;
};

TerminationRequests::TerminationRequests() : impl_(std::make_unique<Impl>())
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    impl_->fd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
}

TerminationRequests::~TerminationRequests()
{
    if (impl_->fd >= 0)
        ::close(impl_->fd);
}

void TerminationRequests::deliverTo(QObject *context, std::function<void()> handler)
{
    const int fd = impl_->fd;
    if (fd < 0)
        return;
    // Owned by the context: it goes with it, before the application object.
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [fd, handler = std::move(handler)] {
        signalfd_siginfo info;
        while (::read(fd, &info, sizeof info) == sizeof info) {
        }
        handler();
    });
}

} // namespace app
