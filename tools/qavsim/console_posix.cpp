/*
 * Waits for standard input with a notifier in the event loop of `context` and reads once per
 * wake-up, so both callbacks run there without a second thread.
 */
#include "console.h"

#include <QSocketNotifier>
#include <unistd.h>

namespace qavsim {

void readstandardinput(QObject *context, std::function<void(const QByteArray &)> onData,
                       std::function<void()> onEnd)
{
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, context);
    QObject::connect(input, &QSocketNotifier::activated, context, [input, onData, onEnd] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            // End of input keeps the descriptor readable, so an enabled notifier would fire again
            // and again.
            input->setEnabled(false);
            onEnd();
            return;
        }
        onData(QByteArray(buf, qsizetype(n)));
    });
}

} // namespace qavsim
