#pragma once
// The command line: no argument starts the client; the mask tools check or
// preview a mask description, without a display except for the preview window.
#include <QString>
#include <QStringList>

namespace app {

struct CommandLine {
    enum class Action { Client, Help, Version, Usage, CheckMask, PreviewMask, Diagnose, Journal, JournalRelease }
        action = Action::Client;
    QString maskFile;     // --check-mask / --preview-mask
    QString database;     // --database CONNECTION (check only)
    bool withDatabase = false;
    QString output;       // --output PICTURE.png (preview only; none: the preview window)
    QString text;         // what Help, Version and Usage print
    qint64 patient = 0;   // --journal-release NR
    // --format=text|json (--check-mask, --diagnose): German lines for people, or
    // one JSON document (always UTF-8) for scripts and CI.
    enum class Format { Text, Json } format = Format::Text;
    bool strict = false;  // --strict (check only): warnings fail as errors do
};

// `arguments` as the program got them, its own name first.
CommandLine parsecommandline(const QStringList &arguments);

inline constexpr char programName[] = "rozuzerodavazavo";
inline constexpr char programVersion[] = "1.1.0";

} // namespace app
