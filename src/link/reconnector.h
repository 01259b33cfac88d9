#pragma once
// The optional automatic reconnect: after the link ends or an attempt fails,
// counts down the configured seconds and then asks for a new attempt.
#include <QObject>
#include <QTimer>

namespace srvlink {

class Reconnector : public QObject {
    Q_OBJECT
public:
    explicit Reconnector(QObject *parent = nullptr);
    // Seconds between attempts; 0 (the default) switches reconnecting off.
    void setInterval(int seconds);
    int interval() const { return seconds_; }
    bool enabled() const { return seconds_ > 0; }

    // Starts the countdown when enabled (again from the full interval).
    void schedule();
    void cancel();
    bool pending() const { return ticker_.isActive(); }

Q_SIGNALS:
    // The seconds left, at the start and then every second.
    void countdown(int secondsLeft);
    // Time for the next attempt.
    void due();

private:
    QTimer ticker_;
    int seconds_ = 0;
    int left_ = 0;
};

} // namespace srvlink
