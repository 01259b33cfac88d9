#pragma once
// Patient notices owed to the QAV server: kept on disk from the moment their
// patient is stored, sent in order while the link is up, each removed once
// the socket has written it out. A crash, a kill or a closed link loses none.
#include "state/noticestore.h"

#include <QObject>
#include <QStringList>
#include <string>

namespace control {

class ServerLink;

class NoticeCourier : public QObject {
    Q_OBJECT
public:
    NoticeCourier(ServerLink &link, QString folder, QObject *parent = nullptr);

    // Owes the notice of a patient of `deploymentNumber`, on disk, behind those
    // that still wait. Throws util::Error when it cannot be written.
    void owe(const std::string &deploymentNumber);
    // The same for a notice already written to `file` (state::writenotice):
    // moved in, so that it is owed exactly once. Throws util::Error.
    void adopt(const QString &file);
    // Sends what is owed and not yet handed to the socket, oldest first.
    void sendWaiting();
    int count() const { return store_.count(); }
    state::NoticeStore &store() { return store_; }

Q_SIGNALS:
    // The store was full: the oldest notice made room (`waiting` are owed now).
    void dropped(int waiting);

private:
    void written();

    ServerLink &link_;
    state::NoticeStore store_;
    QStringList handed_; // handed to the socket, removed once written
};

} // namespace control
