#include "app/locations.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace app {

namespace {
const QString maskName = QStringLiteral("maske.txt");
const QString settingsName = QStringLiteral("patienten.ini");

QString inFolder(const QString &base, const QString &file)
{
    return QDir(base).filePath(QString::fromLatin1(folderName) + QLatin1Char('/') + file);
}
} // namespace

QString userDataDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QString::fromLatin1(folderName));
}

QString userStateDir()
{
    // Qt names no state folder before 6.7: the XDG rule, read here.
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
#endif
    return QDir(base).filePath(QString::fromLatin1(folderName));
}

Locations Locations::portableIn(const QString &dir)
{
    Locations l;
    l.portable = true;
    l.maskFile = QDir(dir).filePath(maskName);
    l.settingsFile = QDir(dir).filePath(settingsName);
    l.dataDir = userDataDir();
    return l;
}

Locations Locations::find(const QString &executableDir)
{
    const QDir exe(executableDir);
    if (QFileInfo::exists(exe.filePath(maskName)) || QFileInfo::exists(exe.filePath(settingsName)))
        return portableIn(executableDir);

    Locations l;
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The user's folder first, then $XDG_CONFIG_DIRS in order (/etc/xdg by default).
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    folders.removeAll(home);
    l.settingsFile = inFolder(home, settingsName);
    l.maskFile = inFolder(home, maskName);
    if (!QFileInfo::exists(l.maskFile)) {
        for (const QString &f : folders) {
            if (const QString m = inFolder(f, maskName); QFileInfo::exists(m)) {
                l.maskFile = m;
                break;
            }
        }
    }
    for (const QString &f : folders) {
        if (const QString s = inFolder(f, settingsName); QFileInfo::exists(s)) {
            l.presetSettingsFile = s;
            break;
        }
    }
    l.dataDir = userDataDir();
    return l;
}

} // namespace app
