#include "state/noticestore.h"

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
    if (!lines || lines->size() != 1 || (*lines)[0].size() != 2 || (*lines)[0][0] != "number")
        return std::nullopt;
    return (*lines)[0][1];
}

bool NoticeStore::keep(const std::string &deploymentNumber)
{
    QStringList existing = files();
    bool dropped = false;
    while (existing.size() >= limit_) {
        QFile::remove(existing.takeFirst());
        dropped = true;
    }
    // Ordered as the outbox is: UTC to the millisecond, then a counter.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QDir dir(folder_);
    QString file;
    for (int n = 0;; ++n) {
        file = dir.filePath(stamp + QStringLiteral("-%1").arg(n, 3, 10, QLatin1Char('0')) + suffix);
        if (!QFile::exists(file))
            break;
    }
    if (!writeprivate(file, QByteArray::fromStdString(writenotice(deploymentNumber))))
        throw util::Error(util::format(util::msg::cannotWriteFile, ui::fromQ(QDir::toNativeSeparators(file))));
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
