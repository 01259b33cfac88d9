#pragma once
// Where the client finds its files. Portable first, as on the original
// platform: when maske.txt or patienten.ini stands beside the executable, both
// are used there. Otherwise the system's standard places (Qt's QStandardPaths:
// XDG on Linux, the user's AppData\Local and ProgramData on Windows): the mask
// from the user's configuration folder or else the administrator's, the
// settings in the user's configuration folder with the administrator's file as
// preset. When none of the standard places holds either file, Windows keeps to
// the portable layout, Linux names the user's own place. The user's own data
// (the journal: the draft and the patients on their way) always lives in the user's data folder.
#include <QString>
#include <QStringList>

namespace app {

inline constexpr char folderName[] = "rozuzerodavazavo";

// The system's standard folders, each without the client's folder name.
struct StandardPlaces {
    QString userConfig;            // the user's own configuration folder
    QStringList sharedConfig;      // the administrator's, in order of precedence
    QString userData;              // the user's data folder
    bool portableByDefault = false; // when no standard place holds a file

    static StandardPlaces ofSystem();
};

struct Locations {
    QString maskFile;           // the maske.txt to read (may not exist)
    QString settingsFile;       // the patienten.ini read and written
    QString presetSettingsFile; // read-only preset for keys missing there; empty when none
    QString hiddenPresetMask;   // the administrator's mask that the user's own one takes the place of
    QString dataDir;            // the journal
    bool portable = false;

    static Locations find(const QString &executableDir,
                          const StandardPlaces &places = StandardPlaces::ofSystem());
    // Both files in `dir`, as beside the executable.
    static Locations portableIn(const QString &dir,
                                const StandardPlaces &places = StandardPlaces::ofSystem());
};

// The user's data folder of the client ($XDG_DATA_HOME/rozuzerodavazavo on
// Linux, %LOCALAPPDATA%\rozuzerodavazavo on Windows).
QString userDataDir();
// Where the client keeps its event log: $XDG_STATE_HOME/rozuzerodavazavo
// (~/.local/state/rozuzerodavazavo), the local application data folder on Windows.
QString userStateDir();

} // namespace app
