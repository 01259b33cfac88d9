/*
 * Drives a countdown with a one-second timer.
 */
#include "link/reconnector.h"

namespace srvlink {

Reconnector::Reconnector(QObject *parent) : QObject(parent)
{
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        // With an interval of 3, countdown reports 3 at once, then 2 and 1; the third tick emits
        // due instead of 0.
        if (--left_ > 0) {
            Q_EMIT countdown(left_);
            return;
        }
        ticker_.stop();
        Q_EMIT due();
    });
}

void Reconnector::setInterval(int seconds) { seconds_ = seconds > 0 ? seconds : 0; }

void Reconnector::schedule()
{
    if (!enabled())
        return;
    left_ = seconds_;
    ticker_.start();
    Q_EMIT countdown(left_);
}

void Reconnector::cancel() { ticker_.stop(); }

} // namespace srvlink
