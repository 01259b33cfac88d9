#include "console.h"

#include <QMetaObject>
#include <thread>
#include <windows.h>

namespace qavsim {

// Windows cannot wait for a pipe or console in the event loop: a thread of its
// own reads and posts each piece. It stays blocked in its read until the
// process ends, so it is left to run on its own; the context (the simulator's
// application object) lives as long.
void readstandardinput(QObject *context, std::function<void(const QByteArray &)> onData,
                       std::function<void()> onEnd)
{
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    std::thread([in, context, onData, onEnd] {
        char buf[4096];
        DWORD n = 0;
        while (::ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {
            const QByteArray piece(buf, qsizetype(n));
            QMetaObject::invokeMethod(context, [onData, piece] { onData(piece); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(context, [onEnd] { onEnd(); }, Qt::QueuedConnection);
    }).detach();
}

} // namespace qavsim
