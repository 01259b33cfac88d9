#pragma once
// Patient notices owed to the QAV server, kept on disk from the moment their
// patient is stored until the socket has taken them: a crash, a kill or a
// closed link loses none. One file per notice, oldest first.
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace state {

class NoticeStore {
public:
    static constexpr int defaultLimit = 1000;
    explicit NoticeStore(QString folder, int limit = defaultLimit) : folder_(std::move(folder)), limit_(limit) {}

    // Keeps the notice of a patient of `deploymentNumber` behind the others
    // (durably). When the store is full the oldest notice makes room and true
    // is returned. Throws util::Error when it cannot be written. The file holds
    // the number only: what is sent is built from it, never read back as a message.
    bool keep(const std::string &deploymentNumber);
    // The same for a notice written elsewhere first (writenotice's text): the
    // file is moved in, so that it is owed once, whenever the move happens.
    // Throws util::Error when it cannot be moved.
    bool adopt(const QString &file);
    // The owed notices' files, oldest first.
    QStringList files() const;
    int count() const { return int(files().size()); }
    // The deployment number of a kept notice; nothing for a file that is none.
    std::optional<std::string> read(const QString &file) const;
    void remove(const QString &file);

private:
    bool makeRoom();

    QString folder_;
    int limit_;
};

std::string writenotice(const std::string &deploymentNumber);
std::optional<std::string> readnotice(std::string_view text);

} // namespace state
