#include "state/localdisk.h"

#include <QDir>
#include <QFileInfo>
#include <windows.h>

namespace state {

bool onNetworkShare(const QString &folder)
{
    const QString path = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
    if (path.startsWith(QStringLiteral("\\\\")))
        return true; // \\server\share
    const std::wstring root = path.left(3).toStdWString(); // "C:\"
    return ::GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

} // namespace state
