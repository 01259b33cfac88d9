#pragma once
// The longest pause of the window's event loop: a 1 ms timer notes the
// longest time between two of its ticks while it lives.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace bench {

struct LoopWatch {
    LoopWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { longest = std::max(longest, since.nsecsElapsed()); since.restart(); });
        since.start();
        timer.start();
    }
    double longestMs() const { return double(longest) / 1e6; }
    QTimer timer;
    QElapsedTimer since;
    qint64 longest = 0;
};

} // namespace bench
