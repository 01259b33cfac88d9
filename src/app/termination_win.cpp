#include "app/termination.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <windows.h>

namespace app {

namespace {
// The console control handler runs on a thread the system starts for each
// event; it hands the request to the GUI thread and, where the system ends the
// process as soon as the handler returns, waits until the context (the main
// window) is gone: closed, its settings written, its connection closed.
struct Target {
    std::mutex m;
    std::condition_variable gone;
    QObject *context = nullptr; // cleared on the GUI thread when it goes
    std::function<void()> handler;
};
Target *target = nullptr;

// The system gives a console program about five seconds after a close,
// log-off or shut-down before it ends it anyway.
constexpr auto closeGrace = std::chrono::milliseconds(4000);

BOOL WINAPI onConsoleEvent(DWORD event)
{
    Target *t = target;
    if (!t)
        return FALSE;
    std::unique_lock lock(t->m);
    if (!t->context)
        return FALSE;
    // Posted while the lock is held: the context cannot finish going meanwhile,
    // and its destruction drops the call if it has not run by then.
    QMetaObject::invokeMethod(t->context, [t] { t->handler(); }, Qt::QueuedConnection);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        t->gone.wait_for(lock, closeGrace, [t] { return !t->context; });
    return TRUE;
}
} // namespace

struct TerminationRequests::Impl {
    Target target;
};

TerminationRequests::TerminationRequests() : impl_(std::make_unique<Impl>())
{
    target = &impl_->target;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

TerminationRequests::~TerminationRequests()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    const std::lock_guard lock(impl_->target.m);
    target = nullptr;
}

void TerminationRequests::deliverTo(QObject *context, std::function<void()> handler)
{
    Target &t = impl_->target;
    {
        const std::lock_guard lock(t.m);
        t.context = context;
        t.handler = handler;
    }
    QObject::connect(context, &QObject::destroyed, context, [&t] {
        const std::lock_guard lock(t.m);
        t.context = nullptr;
        t.gone.notify_all();
    });
    // A program without a console learns of the session's end from the window
    // system instead. Qt asks for the data here; once the session really ends
    // the process is gone before a later close could run, so it closes now.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::commitDataRequest, context,
                         [handler = std::move(handler)](QSessionManager &) { handler(); });
}

} // namespace app
