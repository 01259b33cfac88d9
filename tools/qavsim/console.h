#pragma once
// The simulator's standard input, read without blocking the event loop.
#include <QByteArray>
#include <functional>

class QObject;

namespace qavsim {

// `onData` gets each piece read and `onEnd` the end of the input (or a read
// error), both on the thread of `context`, which lives until the process ends.
void readstandardinput(QObject *context, std::function<void(const QByteArray &)> onData,
                       std::function<void()> onEnd);

} // namespace qavsim
