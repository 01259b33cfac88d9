#include "state/localdisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace state {

namespace {
// The file systems of other hosts, by the magic number statfs(2) gives.
bool isNetwork(unsigned long type)
{
    switch (type) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x564C:     // NCP (NetWare)
    case 0x73757245: // Coda
    case 0x5346414F: // AFS
    case 0x6B414653: // kAFS
    case 0x00C36400: // Ceph
    case 0x01021997: // 9P
    case 0x47504653: // GPFS
    case 0x0BD00BD0: // Lustre
        return true;
    default:
        return false;
    }
}
} // namespace

bool onNetworkShare(const QString &folder)
{
    QString at = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo::exists(at) && at != QDir::rootPath())
        at = QFileInfo(at).absolutePath();
    struct statfs fs {};
    if (::statfs(QFile::encodeName(at).constData(), &fs) != 0)
        return false;
    return isNetwork(static_cast<unsigned long>(fs.f_type));
}

std::optional<FileId> fileIdOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileId{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

} // namespace state
