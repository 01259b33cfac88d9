#pragma once
// Where the client finds its files. Portable first, as on the original
// platform: when maske.txt or patienten.ini stands beside the executable, both
// are used there. Otherwise the desktop's standard places (XDG): the mask from
// the user's configuration folder or else the administrator's, the settings in
// the user's configuration folder with the administrator's file as preset. The
// user's own data (the draft, the outbox) always lives in the user's data folder.
#include <QString>

namespace app {

inline constexpr char folderName[] = "rozuzerodavazavo";

struct Locations {
    QString maskFile;           // the maske.txt to read (may not exist)
    QString settingsFile;       // the patienten.ini read and written
    QString presetSettingsFile; // read-only preset for keys missing there; empty when none
    QString dataDir;            // draft and outbox
    bool portable = false;

    static Locations find(const QString &executableDir);
    // Both files in `dir`, as beside the executable.
    static Locations portableIn(const QString &dir);
};

// The user's data folder of the client ($XDG_DATA_HOME/rozuzerodavazavo).
QString userDataDir();
// Where the client keeps its event log: $XDG_STATE_HOME/rozuzerodavazavo
// (~/.local/state/rozuzerodavazavo), the local application data folder on Windows.
QString userStateDir();

} // namespace app
