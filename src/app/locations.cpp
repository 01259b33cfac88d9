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

// The first of `folders` that holds `file` in the client's folder; empty when none.
QString firstWith(const QStringList &folders, const QString &file)
{
    for (const QString &f : folders)
        if (const QString path = inFolder(f, file); QFileInfo::exists(path))
            return path;
    return {};
}
} // namespace

StandardPlaces StandardPlaces::ofSystem()
{
    StandardPlaces p;
    p.userConfig = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The user's folder first, then the shared ones in order ($XDG_CONFIG_DIRS,
    // /etc/xdg by default; ProgramData on Windows).
    p.sharedConfig = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    p.sharedConfig.removeAll(p.userConfig);
    p.userData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#ifdef _WIN32
    // As the original program: its files beside it, unless an administrator
    // put them in the standard places.
    p.portableByDefault = true;
#endif
    return p;
}

QString userDataDir()
{
    return QDir(StandardPlaces::ofSystem().userData).filePath(QString::fromLatin1(folderName));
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

Locations Locations::portableIn(const QString &dir, const StandardPlaces &places)
{
    Locations l;
    l.portable = true;
    l.maskFile = QDir(dir).filePath(maskName);
    l.settingsFile = QDir(dir).filePath(settingsName);
    l.dataDir = QDir(places.userData).filePath(QString::fromLatin1(folderName));
    return l;
}

Locations Locations::find(const QString &executableDir, const StandardPlaces &places)
{
    const QDir exe(executableDir);
    if (QFileInfo::exists(exe.filePath(maskName)) || QFileInfo::exists(exe.filePath(settingsName)))
        return portableIn(executableDir, places);

    const QStringList all = QStringList{places.userConfig} + places.sharedConfig;
    const QString mask = firstWith(all, maskName);
    const QString preset = firstWith(places.sharedConfig, settingsName);
    const QString own = inFolder(places.userConfig, settingsName);
    if (places.portableByDefault && mask.isEmpty() && preset.isEmpty() && !QFileInfo::exists(own))
        return portableIn(executableDir, places);

    Locations l;
    l.settingsFile = own;
    // No mask anywhere: the user's own place is the one named.
    l.maskFile = mask.isEmpty() ? inFolder(places.userConfig, maskName) : mask;
    // The user's own mask wins over the administrator's: --diagnose says so.
    if (mask == inFolder(places.userConfig, maskName))
        l.hiddenPresetMask = firstWith(places.sharedConfig, maskName);
    l.presetSettingsFile = preset;
    l.dataDir = QDir(places.userData).filePath(QString::fromLatin1(folderName));
    return l;
}

} // namespace app
