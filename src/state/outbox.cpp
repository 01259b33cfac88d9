#include "state/outbox.h"

#include "state/privatefile.h"
#include "ui/qtext.h"
#include "util/errors.h"
#include "util/keyedtext.h"
#include "util/messages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace state {

namespace {
constexpr std::string_view header = "ROZOUTBOX 1";
const QString suffix = QStringLiteral(".patient");
} // namespace

std::string writewaiting(const WaitingRecord &r)
{
    return util::writekeyed(header, {{"number", r.deploymentNumber},
                                     {"assignments", r.assignments},
                                     {"row", r.unresolvedId},
                                     {"time", r.savedAt}});
}

std::optional<WaitingRecord> readwaiting(std::string_view text)
{
    const auto lines = util::readkeyed(header, text);
    if (!lines || lines->size() != 4)
        return std::nullopt;
    static constexpr const char *keys[] = {"number", "assignments", "row", "time"};
    for (std::size_t i = 0; i < 4; ++i)
        if ((*lines)[i].size() != 2 || (*lines)[i][0] != keys[i])
            return std::nullopt;
    return WaitingRecord{(*lines)[0][1], (*lines)[1][1], (*lines)[2][1], (*lines)[3][1]};
}

QString Outbox::add(const WaitingRecord &r)
{
    // Names sort in the order the records were made: UTC to the millisecond (local
    // time runs back an hour when summer time ends), then a counter for records
    // made in the same millisecond.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QDir dir(folder_);
    QString file;
    for (int n = 0;; ++n) {
        file = dir.filePath(stamp + QStringLiteral("-%1").arg(n, 3, 10, QLatin1Char('0')) + suffix);
        if (!QFile::exists(file))
            break;
    }
    if (!writeprivate(file, QByteArray::fromStdString(writewaiting(r))))
        throw util::Error(util::format(util::msg::cannotWriteFile, ui::fromQ(QDir::toNativeSeparators(file))));
    return file;
}

bool Outbox::update(const QString &file, const WaitingRecord &r)
{
    return writeprivate(file, QByteArray::fromStdString(writewaiting(r)));
}

QStringList Outbox::files() const
{
    QDir dir(folder_);
    QStringList out;
    for (const QString &name : dir.entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

std::optional<WaitingRecord> Outbox::read(const QString &file) const
{
    const auto bytes = readwhole(file);
    if (!bytes)
        return std::nullopt;
    return readwaiting(std::string_view(bytes->constData(), size_t(bytes->size())));
}

bool Outbox::remove(const QString &file) { return QFile::remove(file); }

} // namespace state
