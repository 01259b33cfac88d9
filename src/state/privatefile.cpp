/*
 * Writes, moves and reads whole private files. addprivate and moveprivate pick an unused name with
 * freename and turn a failure into util::Error, while writeprivate and readwhole report it in
 * their return value.
 */
#include "state/privatefile.h"

#include "state/owneronly.h"
#include "ui/qtext.h"
#include "util/errors.h"
#include "util/messages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace state {

namespace {
// The folder, made for the user alone when it is missing; false when it cannot be made.
bool privatefolder(const QString &folder)
{
    if (QDir(folder).exists())
        return true;
    if (!QDir().mkpath(folder))
        return false;
    restrictfolder(folder);
    return true;
}
} // namespace

bool writeprivate(const QString &path, const QByteArray &bytes)
{
    if (!privatefolder(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set on the temporary file, before anything is in it.
    restrictfile(file);
    // A short count, as on a full disk, drops the temporary file instead of renaming it over the
    // target.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit(); // flushes to disk, then renames
}

namespace {
// Tries counters upwards until a name is unused: stamp S and suffix .x give S-000.x, then S-001.x.
// The zero padding keeps text order equal to counting order up to 999.
QString freename(const QString &folder, const QString &stamp, const QString &suffix)
{
    QDir dir(folder);
    for (int n = 0;; ++n) {
        const QString file = dir.filePath(stamp + QStringLiteral("-%1").arg(n, 3, 10, QLatin1Char('0')) + suffix);
        if (!QFile::exists(file))
            return file;
    }
}

[[noreturn]] void cannotWrite(const QString &file)
{
    throw util::Error(util::format(util::msg::cannotWriteFile, ui::fromQ(QDir::toNativeSeparators(file))));
}
} // namespace

QString addprivate(const QString &folder, const QString &stamp, const QString &suffix, const QByteArray &bytes)
{
    const QString file = freename(folder, stamp, suffix);
    if (!writeprivate(file, bytes))
        cannotWrite(file);
    return file;
}

QString moveprivate(const QString &file, const QString &folder, const QString &stamp, const QString &suffix)
{
    // The rename below makes no folders, so the target folder has to exist first.
    if (!privatefolder(folder))
        cannotWrite(folder);
    const QString target = freename(folder, stamp, suffix);
    // QFile::rename does not overwrite an existing target, it fails. It is a single rename only
    // while both folders are on one file system; across two, Qt copies and then removes the
    // source.
    if (!QFile::rename(file, target))
        cannotWrite(target);
    return target;
}

QString utcstamp() { return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")); }

std::optional<QByteArray> readwhole(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty file gives an empty array, which differs from nullopt.
    return f.readAll();
}

} // namespace state
