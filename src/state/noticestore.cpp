/*
 * Stores each owed deployment number as a small keyed text file whose name begins with a time
 * stamp, so that sorting by name gives the order of age. keep() and adopt() first make room by
 * dropping the oldest files, then add theirs; files() lists what is owed and read() checks a
 * file's text before giving out its number.
 */
#include "state/noticestore.h"

#include "link/frames.h"
#include "state/privatefile.h"
#include "util/keyedtext.h"

#include <QDir>
#include <QFile>

namespace state {

namespace {
constexpr std::string_view header = "ROZNOTICE 1";
const QString suffix = QStringLiteral(".notice");
} // namespace

std::string writenotice(const std::string &deploymentNumber)
{
    return util::writekeyed(header, {{"number", deploymentNumber}});
}

std::optional<std::string> readnotice(std::string_view text)
{
    const auto lines = util::readkeyed(header, text);
    // Exactly one line with the key and one value is accepted; a further line or field makes the
    // whole file no notice.
    if (!lines || lines->size() != 1 || (*lines)[0].size() != 2 || (*lines)[0][0] != "number")
        return std::nullopt;
    // The number goes into a message to the QAV server: it must stay one message.
    if (!srvlink::fitsInFrame((*lines)[0][1]))
        return std::nullopt;
    return (*lines)[0][1];
}

bool NoticeStore::makeRoom()
{
    QStringList existing = files();
    bool dropped = false;
    // Stops one below the limit, leaving a place for the new file: with limit 1000 and 1000 files,
    // one goes. The list shrinks even when a removal fails, so the loop ends. The limit must be at
    // least 1, as takeFirst() needs an entry.
    while (existing.size() >= limit_) {
        QFile::remove(existing.takeFirst());
        dropped = true;
    }
    return dropped;
}

bool NoticeStore::keep(const std::string &deploymentNumber)
{
    const bool dropped = makeRoom();
    // Ordered as the outbox is: by time, then a counter.
    addprivate(folder_, utcstamp(), suffix, QByteArray::fromStdString(writenotice(deploymentNumber)));
    return dropped;
}

bool NoticeStore::adopt(const QString &file)
{
    const bool dropped = makeRoom();
    moveprivate(file, folder_, utcstamp(), suffix);
    return dropped;
}

QStringList NoticeStore::files() const
{
    QDir dir(folder_);
    QStringList out;
    for (const QString &name : dir.entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

std::optional<std::string> NoticeStore::read(const QString &file) const
{
    const auto bytes = readwhole(file);
    if (!bytes)
        return std::nullopt;
    return readnotice(std::string_view(bytes->constData(), size_t(bytes->size())));
}

void NoticeStore::remove(const QString &file) { QFile::remove(file); }

} // namespace state
