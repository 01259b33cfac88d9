#include "state/outbox.h"

#include "link/frames.h"
#include "log/events.h"
#include "state/privatefile.h"
#include "util/keyedtext.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace state {

namespace {
constexpr std::string_view header = "ROZOUTBOX 2";
constexpr std::string_view headerV1 = "ROZOUTBOX 1";
// What a file that could not be removed after its record was stored becomes.
constexpr std::string_view storedMark = "ROZOUTBOX STORED";
const QString suffix = QStringLiteral(".patient");
const QString claimedInfix = QStringLiteral(".claimed-");
const QString asideSuffix = QStringLiteral(".refused");

std::optional<WaitingRecord> readV1(std::string_view text)
{
    const auto lines = util::readkeyed(headerV1, text);
    if (!lines || lines->size() != 4)
        return std::nullopt;
    static constexpr const char *keys[] = {"number", "assignments", "row", "time"};
    for (std::size_t i = 0; i < 4; ++i)
        if ((*lines)[i].size() != 2 || (*lines)[i][0] != keys[i])
            return std::nullopt;
    // What the save wrote and nothing else: the list is read back as data.
    auto values = util::readAssignmentList((*lines)[1][1]);
    if (!values || !srvlink::fitsInFrame((*lines)[0][1]))
        return std::nullopt;
    WaitingRecord r;
    r.deploymentNumber = (*lines)[0][1];
    r.values = std::move(*values);
    r.rowId = (*lines)[2][1];
    r.savedAt = (*lines)[3][1];
    return r;
}

// A claim is the record's name, the infix and the claiming process's number,
// nothing after it. A rewrite of a claimed record that was cut off (its
// process ended between writing the new text and renaming it over the claim)
// leaves that text beside the claim under the claim's name and a suffix: never
// a record of its own, so never given back or counted.
bool isClaim(const QString &name)
{
    const qsizetype at = name.lastIndexOf(suffix + claimedInfix);
    if (at < 0)
        return false;
    const qsizetype digits = at + suffix.size() + claimedInfix.size();
    if (digits == name.size())
        return false;
    for (qsizetype i = digits; i < name.size(); ++i)
        if (name[i] < u'0' || name[i] > u'9')
            return false;
    return true;
}

// The temporary file of a claim's rewrite: the claim's name, a dot, a few letters.
bool isCutOffRewrite(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && isClaim(name.left(dot));
}

const QString claimPattern = QStringLiteral("*") + suffix + claimedInfix + QStringLiteral("*");

bool is(const util::KeyedLine &line, std::string_view key, std::size_t fields)
{
    return line.size() == fields && line[0] == key;
}
} // namespace

std::string writewaiting(const WaitingRecord &r)
{
    std::vector<util::KeyedLine> lines{{"number", r.deploymentNumber},
                                       {"time", r.savedAt},
                                       {"database", r.database, r.databaseCreated, r.databaseName},
                                       {"row", r.rowId, r.attachmentId, r.attachmentSince}};
    for (const util::FieldValue &v : r.values)
        lines.push_back({"value", v.column, v.value});
    return util::writekeyed(header, lines);
}

std::optional<WaitingRecord> readwaiting(std::string_view text)
{
    if (text.starts_with(headerV1))
        return readV1(text);
    const auto lines = util::readkeyed(header, text);
    if (!lines || lines->size() < 4)
        return std::nullopt;
    const auto &l = *lines;
    // The database's own name came in after the first records of this format.
    if (!is(l[0], "number", 2) || !is(l[1], "time", 2) || !(is(l[2], "database", 3) || is(l[2], "database", 4)) ||
        !is(l[3], "row", 4))
        return std::nullopt;
    // The number goes into the patient's notice: it must stay one message.
    if (!srvlink::fitsInFrame(l[0][1]))
        return std::nullopt;
    WaitingRecord r{l[0][1], l[1][1], {}, l[2][1], l[2][2], l[3][1], l[3][2], l[3][3], l[2].size() > 3 ? l[2][3] : ""};
    for (std::size_t i = 4; i < l.size(); ++i) {
        if (!is(l[i], "value", 3))
            return std::nullopt;
        r.values.push_back({l[i][1], l[i][2]});
    }
    return r;
}

bool isstoredmark(std::string_view text) { return util::readkeyed(storedMark, text).has_value(); }

QString Outbox::add(const WaitingRecord &r)
{
    // Names sort in the order the records were made: by time, then the process
    // and a counter for records made in the same millisecond. The process keeps
    // the names of several processes on one folder apart: the file is written
    // over whatever has its name.
    const QString stamp = utcstamp() + QStringLiteral("-%1").arg(QCoreApplication::applicationPid());
    const QString file = addprivate(folder_, stamp, suffix, QByteArray::fromStdString(writewaiting(r)));
    eventlog::kept(file, r.deploymentNumber, r.rowId);
    return file;
}

QString Outbox::adopt(const QString &file, const WaitingRecord &r)
{
    const QString stamp = utcstamp() + QStringLiteral("-%1").arg(QCoreApplication::applicationPid());
    const QString moved = moveprivate(file, folder_, stamp, suffix);
    eventlog::kept(moved, r.deploymentNumber, r.rowId);
    return moved;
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

int Outbox::count() const
{
    const QStringList names = QDir(folder_).entryList({QStringLiteral("*") + suffix, claimPattern}, QDir::Files);
    return int(std::count_if(names.begin(), names.end(),
                             [](const QString &name) { return name.endsWith(suffix) || isClaim(name); }));
}

std::optional<WaitingRecord> Outbox::read(const QString &file) const
{
    const auto bytes = readwhole(file);
    if (!bytes)
        return std::nullopt;
    return readwaiting(std::string_view(bytes->constData(), size_t(bytes->size())));
}

bool Outbox::remove(const QString &file)
{
    if (QFile::remove(file) || !QFile::exists(file))
        return true;
    // It must never be stored again: what it holds goes, its name stays. Written
    // in place: a folder that refuses the removal refuses a new file as well.
    QFile f(file);
    const QByteArray mark = QByteArray::fromStdString(util::writekeyed(storedMark, {}));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(mark) == mark.size() && f.flush();
}

QString Outbox::setAside(const QString &file)
{
    QString base = file;
    if (const qsizetype at = base.indexOf(claimedInfix); at >= 0)
        base.truncate(at);
    QString target = base + asideSuffix;
    for (int n = 2; QFile::exists(target); ++n)
        target = base + QStringLiteral("-%1").arg(n) + asideSuffix;
    if (!QFile::rename(file, target))
        return {};
    const std::optional<WaitingRecord> r = read(target);
    eventlog::setAside(target, r ? r->deploymentNumber : std::string(), r ? r->rowId : std::string());
    return target;
}

QString Outbox::claim(const QString &file)
{
    const QString claimed = file + claimedInfix + QString::number(QCoreApplication::applicationPid());
    // A rename is atomic: of two drainers only one finds the file under its old name.
    return QFile::rename(file, claimed) ? claimed : QString();
}

bool Outbox::unclaim(const QString &claimed)
{
    const qsizetype at = claimed.indexOf(claimedInfix);
    return at >= 0 && QFile::rename(claimed, claimed.left(at));
}

int Outbox::returnStaleClaims()
{
    // Called by the holder of the folder's lock: claims are made and rewritten
    // only under it, so every claim found now belongs to a process that is gone,
    // and so does every rewrite of one that was cut off. Such a rewrite is never
    // given back (once its claim was stored, it would take the record's name and
    // be stored a second time); it is removed.
    QDir dir(folder_);
    const QStringList found = dir.entryList({claimPattern}, QDir::Files);
    for (const QString &name : found)
        if (isCutOffRewrite(name) && QFile::remove(dir.filePath(name)))
            eventlog::cutOffRewrite(dir.filePath(name));
    int n = 0;
    for (const QString &name : found)
        if (isClaim(name))
            n += unclaim(dir.filePath(name)) ? 1 : 0;
    return n;
}

} // namespace state
