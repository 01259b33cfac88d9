#pragma once
// Patient notices owed to the QAV server: in the journal from the moment their
// patient is stored, sent in order while the link is up, and done once the
// server's host has received their bytes (its TCP acknowledged them; where the
// system does not tell, once the server has sent anything after them). The
// protocol itself acknowledges nothing: a notice whose link drops before that
// is sent again on the next link, so a crash, a kill or a dropped link loses
// none.
#include "state/journal.h"

#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

namespace control {

class ServerLink;

class NoticeCourier : public QObject {
    Q_OBJECT
public:
    NoticeCourier(ServerLink &link, state::Journal &journal, QObject *parent = nullptr);

    // Sends what is owed and not yet on its way, oldest first.
    void sendWaiting();
    int count() const { return journal_.noticesOwed(); }
    // Notices on their way, not yet known to have arrived.
    int onTheirWay() const { return int(handed_.size()); }
    // At the end: those on their way may still arrive, for up to `ms` (a notice
    // whose arrival is not seen is sent again after the next start).
    void awaitArrival(int ms);

Q_SIGNALS:
    void sent(std::int64_t patient);
    // Notices arrived at the server's host and done in the journal.
    void arrived(int count);

private:
    void check();

    struct OnItsWay {
        std::int64_t patient;
        std::uint64_t end; // where its frame ends in the link's stream (0: not known)
    };
    ServerLink &link_;
    state::Journal &journal_;
    std::vector<OnItsWay> handed_;
    quint64 receivedAtSend_ = 0;
    QTimer poll_;
    // Notices claimed by another process on the journal (one that may have
    // died): tried again, as their claims run out, while the link is up.
    QTimer retry_;
};

} // namespace control
