/*
 * Makes folders and files open to the user alone and reads files back whole; making a file makes
 * its folder first.
 */
#include "state/privatefile.h"

#include "state/owneronly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace state {

bool privatefolder(const QString &folder)
{
    if (QDir(folder).exists())
        return true;
    if (!QDir().mkpath(folder))
        return false;
    restrictfolder(folder);
    return true;
}

bool privatefile(const QString &file)
{
    if (!privatefolder(QFileInfo(file).absolutePath()))
        return false;
    if (QFile::exists(file))
        return true;
    QFile f(file);
    // NewOnly fails if the file appeared after the check above, so another process's file is
    // neither emptied nor has its rights changed.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QFile::exists(file); // made by another process meanwhile
    return restrictfile(f);
}

std::optional<QByteArray> readwhole(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

} // namespace state
