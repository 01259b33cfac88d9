/*
 * Sets plain owner permission bits through Qt; each call replaces the whole mode, so group and
 * others lose whatever the umask had left them.
 */
#include "state/owneronly.h"

#include <QFile>

namespace state {

bool restrictfolder(const QString &folder)
{
    return QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner);
}

bool restrictfile(QFileDevice &file)
{
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace state
