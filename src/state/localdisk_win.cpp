/*
 * Answers both questions from the system's own data: the drive type for whether a folder is
 * remote, and an open handle's volume and index numbers for which file a path names.
 */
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
    // GetDriveTypeW wants a drive's root with its backslash, which a UNC path does not start with;
    // those are answered above. A share mapped to a letter is caught here as DRIVE_REMOTE.
    const std::wstring root = path.left(3).toStdWString(); // "C:\"
    return ::GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

std::optional<FileId> fileIdOf(const QString &path)
{
    // FILE_FLAG_BACKUP_SEMANTICS lets the path be a folder too, which CreateFileW otherwise
    // refuses to open.
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // No access asked for: only what the file is, while others may write or delete it.
    HANDLE h = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!ok)
        return std::nullopt;
    return FileId{info.dwVolumeSerialNumber,
                  (std::uint64_t(info.nFileIndexHigh) << 32) | std::uint64_t(info.nFileIndexLow)};
}

} // namespace state
