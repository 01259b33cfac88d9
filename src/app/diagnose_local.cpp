/*
 * Tests the parts of a workstation that need no server and writes the outcomes to the Report.
 * settingsStep works out the effective settings and gives diagnosetool the Server to try, or
 * nothing when a file cannot be read or the port is not usable. maskStep checks the mask and hands
 * its source on, so that the database step can compare the same text with the table; both list
 * their findings through listFindings. localSteps looks at the data folder and the journal. In
 * each step start() comes before the outcome, and details, sections and hints follow it.
 */
#include "app/diagnosereport.h"

#include "app/clientlog.h"
#include "app/masktools.h"
#include "control/settingsrules.h"
#include "log/events.h"
#include "mask/maskcheck.h"
#include "mask/maskfile.h"
#include "state/journal.h"
#include "state/localdisk.h"
#include "util/messages.h"
#include "util/strtoint.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

namespace app::diagnose {

using ui::toQ;

// The settings as the client reads them at start: the user's file, then the
// administrator's preset, then the built-in default. Every effective value is
// listed with where it came from; what the client does not read as written
// (unknown sections and keys, values out of range) fails the step.
std::optional<Server> settingsStep(Report &r, const Locations &l) {
    const QString step = QStringLiteral("Einstellungen");
    r.start();
    QStringList files{l.settingsFile};
    if (!l.presetSettingsFile.isEmpty())
        files << l.presetSettingsFile;
    for (const QString &f : files) {
        // A file that does not exist is no failure, since defaults stand in for it. One that
        // exists but cannot be read or parsed ends the step here, before any value is worked out
        // from it.
        if (QFileInfo::exists(f) &&
            (!QFileInfo(f).isReadable() || QSettings(f, QSettings::IniFormat).status() != QSettings::NoError)) {
            r.fail(step, native(f) + QStringLiteral(" ist nicht lesbar"),
                   QStringLiteral("Rechte der Datei pr\u00fcfen: der Benutzer muss sie lesen d\u00fcrfen."));
            return std::nullopt;
        }
    }
    const std::vector<control::EffectiveSetting> effective =
        control::effectivesettings(l.settingsFile, l.presetSettingsFile);
    std::vector<control::SettingProblem> problems;
    for (const QString &f : files)
        for (control::SettingProblem &p : control::checksettings(f))
            problems.push_back(std::move(p));
    // Looks in the Server section only and returns a copy. A key not found gives an empty value
    // and a null rule, so callers may use value but must not follow rule.
    auto value = [&](std::string_view key) {
        for (const control::EffectiveSetting &e : effective)
            if (e.rule->section == "Server" && e.rule->key == key)
                return e;
        return control::EffectiveSetting{nullptr, {}, {}, 0};
    };
    Server srv;
    srv.host = value("Host").value;
    bool usable = true;
    // Port must be a number from 0 to 65535: 65536 or "abc" clears usable, and the server is then
    // not tried. The settings are still listed before the function returns, so the bad value can
    // be seen.
    if (const auto n = util::strtoint(ui::fromQ(value("Port").value)); n && *n >= 0 && *n <= 65535)
        srv.port = *n;
    else
        usable = false;
    // A key outside 0 to 255 leaves srv.key as it was constructed; without the range check 256
    // would turn into 0 in the cast. Unlike the port, it does not stop the test.
    if (const auto n = util::strtoint(ui::fromQ(value("PasswordKey").value)); n && *n >= 0 && *n <= 255)
        srv.key = std::uint8_t(*n);
    // value() does not see the Database section, hence a loop of its own. A spelling that
    // wirecryptvalue does not accept counts as Enabled.
    for (const control::EffectiveSetting &e : effective)
        if (e.rule->section == "Database" && e.rule->key == "WireCrypt")
            srv.wireCrypt = control::wirecryptvalue(ui::fromQ(e.value)).value_or("Enabled");

    QString where = native(l.settingsFile);
    if (!QFileInfo::exists(l.settingsFile))
        where += QStringLiteral(" (nicht vorhanden)");
    if (!l.presetSettingsFile.isEmpty())
        where += QStringLiteral(", Voreinstellungen ") + native(l.presetSettingsFile) +
                 (QFileInfo::exists(l.presetSettingsFile) ? QString() : QStringLiteral(" (nicht vorhanden)"));
    const QString server = QStringLiteral("; QAV-Server %1:%2").arg(srv.host, value("Port").value);
    // Problems fail the step but do not end it: with a usable port a Server is still returned and
    // the network is tried with it.
    if (problems.empty())
        r.ok(step, where + server);
    else
        r.fail(step, where + server + QStringLiteral("; %1 Eintr\u00e4ge werden nicht so gelesen, wie sie dastehen")
                                          .arg(problems.size()));
    // What the administrator's preset alone would give: a value of the user's
    // own file that takes the place of one of them is said to do so.
    const std::vector<control::EffectiveSetting> preset =
        l.presetSettingsFile.isEmpty() ? std::vector<control::EffectiveSetting>{}
                                       : control::effectivesettings(l.presetSettingsFile, {});
    // Gives the preset's entry only when the value in force comes from the user's own file and the
    // preset file sets the same key itself; a built-in default has an empty source and does not
    // count. The values are not compared, so the same port in both files is reported too. The
    // pointer goes into preset, which must stay unchanged while it is used.
    auto presetOf = [&](const control::EffectiveSetting &e) -> const control::EffectiveSetting * {
        if (e.source.isEmpty() || e.source != l.settingsFile)
            return nullptr;
        for (const control::EffectiveSetting &p : preset)
            if (p.rule == e.rule && !p.source.isEmpty())
                return &p;
        return nullptr;
    };
    QJsonArray settings, found;
    for (const control::EffectiveSetting &e : effective) {
        const QString name = QStringLiteral("[%1] %2").arg(toQ(std::string(e.rule->section)),
                                                           toQ(std::string(e.rule->key)));
        auto shownOf = [](const QString &v) { return v.isEmpty() ? QStringLiteral("(leer)") : v; };
        // An empty source means a built-in default, which has neither file nor line; both become
        // null in the JSON rather than an empty name and a meaningless number.
        QJsonObject item{{QStringLiteral("section"), toQ(std::string(e.rule->section))},
                         {QStringLiteral("key"), toQ(std::string(e.rule->key))},
                         {QStringLiteral("value"), e.value},
                         {QStringLiteral("file"), e.source.isEmpty() ? QJsonValue() : native(e.source)},
                         {QStringLiteral("line"), e.source.isEmpty() ? QJsonValue() : e.line}};
        QString overrides;
        if (const control::EffectiveSetting *p = presetOf(e)) {
            overrides = QStringLiteral("; der eigene Wert des Benutzers gilt statt der Voreinstellung %1 (%2)")
                            .arg(shownOf(p->value), whereFrom(p->source, p->line));
            item.insert(QStringLiteral("overridesPreset"),
                        QJsonObject{{QStringLiteral("value"), p->value},
                                    {QStringLiteral("file"), native(p->source)},
                                    {QStringLiteral("line"), p->line}});
        }
        r.detail(QStringLiteral("%1 = %2 (%3%4)").arg(name, shownOf(e.value), whereFrom(e.source, e.line), overrides));
        settings.append(item);
    }
    for (const control::SettingProblem &p : problems) {
        r.detail(QStringLiteral("%1: %2").arg(whereFrom(p.file, p.line), QString::fromStdString(p.text)));
        found.append(QJsonObject{{QStringLiteral("file"), native(p.file)},
                                 {QStringLiteral("line"), p.line},
                                 {QStringLiteral("message"), QString::fromStdString(p.text)}});
    }
    r.section("settings", settings);
    r.section("settingProblems", found);
    if (!problems.empty())
        r.hint(QStringLiteral("Die genannten Zeilen berichtigen (Schreibweise, Abschnitt, Wertebereich); "
                              "die Tabelle aller Einstellungen steht in der Referenz (mask-reference.md, unter Linux auch man 5 maske.txt)."));
    if (!usable)
        return std::nullopt; // without a port the server cannot be tried
    return srv;
}

// Each finding beneath its step, as --check-mask prints it (without the file's name).
void listFindings(Report &r, const QString &file, const mask::MaskSource &src, std::vector<mask::Finding> findings,
                  const char *section) {
    // Sorted by place in the text; stable, so that findings at one offset keep the order in which
    // they were handed in. The vector is passed by value, so the caller's own order is untouched.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const mask::Finding &a, const mask::Finding &b) { return a.offset < b.offset; });
    QJsonArray all;
    for (const mask::Finding &f : findings) {
        std::string text = mask::formatfindings(src, {}, {f});
        // The search starts before the final newline and so finds the one that ends the line
        // above. For "A", newline, "B", newline (size 4) it starts at index 2, finds index 1 and
        // erases from 2, which leaves "A" and its newline; trimmed() drops that below.
        text.erase(text.rfind('\n', text.size() - 2) + 1); // the count line
        const QString line = QFileInfo(file).fileName() + toQ(text).trimmed(); // "maske.txt:LINE:COLUMN: ..."
        const auto [l, c] = src.lineColumn(f.offset);
        r.detail(line);
        all.append(QJsonObject{{QStringLiteral("line"), l},
                               {QStringLiteral("column"), c},
                               {QStringLiteral("severity"), f.severity == mask::Severity::Error
                                                                ? QStringLiteral("error")
                                                                : QStringLiteral("warning")},
                               {QStringLiteral("message"), toQ(f.text)}});
    }
    r.section(section, all);
}

std::optional<mask::MaskSource> maskStep(Report &r, const Locations &l) {
    const QString step = QStringLiteral("Maske");
    r.start();
    QFile file(l.maskFile);
    // A failed open and an empty file both give empty bytes, so the size decides nothing; error()
    // tells them apart and also catches a read that broke off. An empty mask goes on to the
    // checker.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (file.error() != QFileDevice::NoError) {
        r.fail(step, native(l.maskFile) + QStringLiteral(" kann nicht ge\u00f6ffnet werden"),
               QStringLiteral("Die Maske muss neben dem Programm liegen (bzw. im Ordner der Voreinstellungen) "
                              "und f\u00fcr den Benutzer lesbar sein."));
        return std::nullopt;
    }
    mask::MaskSource src(bytes.toStdString());
    int errors = 0, warnings = 0;
    // The checker builds a window that may raise message boxes, so diagnosetool must have its
    // quiet dialogs installed before this step.
    const std::vector<mask::Finding> findings = checkmaskonwindow(src);
    for (const mask::Finding &f : findings)
        ++(f.severity == mask::Severity::Error ? errors : warnings);
    const QString what =
        native(l.maskFile) + QStringLiteral(" (Fingerabdruck %1): %2 Fehler, %3 Warnungen")
                                 .arg(maskfilefingerprint(l.maskFile))
                                 .arg(errors)
                                 .arg(warnings);
    if (errors)
        r.fail(step, what + QStringLiteral(" (--check-mask zeigt sie)"));
    else
        r.ok(step, what);
    if (!l.hiddenPresetMask.isEmpty()) {
        r.detail(QStringLiteral("Die eigene Maske des Benutzers gilt statt der Maske der Voreinstellungen %1")
                     .arg(native(l.hiddenPresetMask)));
        r.section("hiddenPresetMask", QJsonArray{native(l.hiddenPresetMask)});
    }
    listFindings(r, l.maskFile, src, findings, "maskFindings");
    if (errors)
        r.hint(QStringLiteral("Die Fehler in der Maske berichtigen; --preview-mask zeigt, wie sie aussieht."));
    // The source is returned even when it has errors, so the database step can still check it
    // against the table; only an unreadable file gives nothing.
    return src;
}

void localSteps(Report &r, const Locations &l) {
    if (state::onNetworkShare(l.dataDir)) {
        r.start();
        r.fail(QStringLiteral("Datenordner"),
               QStringLiteral("%1 liegt auf einem Netzlaufwerk; das Journal braucht eine lokale Platte "
                              "(XDG_DATA_HOME bzw. LOCALAPPDATA auf eine lokale Platte legen)")
                   .arg(native(l.dataDir)));
    }
    const QString file = state::Journal::fileIn(l.dataDir);
    int waiting = 0, aside = 0, notices = 0, draftsAside = 0;
    bool draft = false, noted = false;
    std::vector<state::Salvage> damaged;
    r.start();
    // Without a file nothing is opened and the counts stay 0, so a workstation that has no journal
    // yet gets an OK line.
    if (QFileInfo::exists(file)) {
        // Only looked at: the claims of a running client stay its own.
        state::Journal journal(file);
        // A journal that did not open has no counts to report, so the function stops here; the
        // draft line, which rests on the same file, is left out as well.
        if (const std::string failure = journal.openFailure(); !failure.empty()) {
            r.fail(QStringLiteral("Vorgemerkte Patienten"), eventlog::text(failure));
            return;
        }
        waiting = journal.waiting();
        aside = journal.setAsideCount();
        notices = journal.noticesOwed();
        draftsAside = journal.setAsideDrafts();
        // One count that cannot be read is enough to fail. This relies on unknown being smaller
        // than any real count: with 3, unknown, 0 and 1 the minimum is unknown, while 3, 0, 0 and
        // 1 give 0 and pass.
        if (std::min({waiting, aside, notices, draftsAside}) == state::Journal::unknown) {
            r.fail(QStringLiteral("Vorgemerkte Patienten"),
                   eventlog::text(util::format(util::msg::journalCannotOpen, ui::fromQ(native(file)),
                                               util::msg::journalUnreadable)));
            return;
        }
        try {
            draft = journal.draft().has_value();
            const std::optional<state::Patient> m = journal.maskPatient();
            noted = m && !m->row.empty();
            damaged = journal.salvaged();
        } catch (const std::exception &) {
        }
    }
    r.ok(QStringLiteral("Vorgemerkte Patienten"),
         QStringLiteral("%1 warten auf Speicherung, %2 beiseitegelegt, %3 Patientenmeldungen "
                        "warten auf den QAV-Server (%4)")
             .arg(waiting)
             .arg(aside)
             .arg(notices)
             .arg(native(file)));
    // A damaged journal set aside while it is still there: the patients that
    // did not come over may be in it.
    for (const state::Salvage &s : damaged) {
        // The salvaged file is looked for beside the journal. Once it is gone the entry is passed
        // over; otherwise each remaining file fails in a step of its own.
        const QString path = QFileInfo(file).dir().filePath(ui::toQ(s.file));
        if (!QFileInfo::exists(path))
            continue;
        r.start();
        r.fail(QStringLiteral("Besch\u00e4digtes Journal"),
               ui::toQ(util::format(util::msg::journalSalvagedLine, ui::fromQ(native(path)), std::to_string(s.patients),
                                    std::to_string(s.notices), std::to_string(s.aside),
                                    std::to_string(s.unreadable))),
               QStringLiteral("Darin k\u00f6nnen vorgemerkte Patienten stehen, die nicht \u00fcbernommen wurden: "
                              "rozuzerodavazavo --journal zeigt, was \u00fcbernommen wurde; die Datei aufbewahren "
                              "und pr\u00fcfen, bevor sie gel\u00f6scht wird"));
    }
    r.start();
    // A draft or an unanswered save is information, not a failure, so this outcome is OK whichever
    // texts are put together.
    r.ok(QStringLiteral("Entwurf"),
         (draft ? QStringLiteral("1 Entwurf (wird beim Start wiederhergestellt)") : QStringLiteral("kein Entwurf")) +
             QStringLiteral(", %1 beiseitegelegt").arg(draftsAside) +
             (noted ? QStringLiteral(", 1 Speichern ohne Antwort der Datenbank") : QString()) +
             QStringLiteral(" (%1)").arg(native(file)));
}

} // namespace app::diagnose
