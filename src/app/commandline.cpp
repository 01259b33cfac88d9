/*
 * Turns the program's argument list into one CommandLine: a single action with the values that
 * belong to it, or a usage error with its message. The parser first sorts the arguments into
 * options and values, then a second walk over the raw list catches Qt options the application
 * object would not read. After that a fixed chain of checks picks the action, and the first one
 * that applies returns. The order matters: later steps rely on combinations that earlier ones have
 * refused. Nothing here opens a file or a database, and no application object is needed, so it can
 * run before one exists.
 */
#include "app/commandline.h"

#include <QCommandLineParser>

namespace app {

namespace {
// Qt's own options, which the application object takes out of the list itself.
constexpr const char *qtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                              "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                              "style", "stylesheet", "display", "geometry", "name", "title",
                                              "qmljsdebugger"};
// Options without a value. fuzz/fuzz_commandline.cpp holds its own copy of the three lists and
// aborts when the two sides disagree, so a name added or removed here has to change there too.
constexpr const char *qtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
// The only ones whose value Qt also reads after "=" (-style=Fusion).
constexpr const char *qtReadsEquals[] = {"style", "stylesheet", "qmljsdebugger"};

// An exact, case-sensitive comparison: "Style" is not "style". The auto parameter lets one
// function search arrays of different lengths.
bool among(QStringView name, const auto &names)
{
    for (const char *n : names)
        if (name == QLatin1StringView(n))
            return true;
    return false;
}

// A Qt option spelt "-name=value" where Qt reads its value only as the next
// argument: the application object would leave it over and do nothing with it.
// The arguments are walked as the parser takes them: what follows an option that
// takes a value is that value, whatever it looks like.
QString unreadbyqt(const QStringList &arguments, const QStringList &ownWithValue)
{
    // Starts at 1 because the first entry is the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // After a bare "--" the parser takes everything as positional, so nothing behind it can be
        // an option.
        if (a == QLatin1StringView("--"))
            break;
        // A lone "-" and words without a dash are no options; the parser hands them back as
        // positional arguments, which parsecommandline refuses itself.
        if (a.size() < 2 || !a.startsWith(QLatin1Char('-')))
            continue;
        // One or two dashes mean the same here, so "--platform=x" and "-platform=x" both give
        // "platform=x". The view points into the caller's list and copies nothing.
        const QStringView spelt = QStringView(a).mid(a.startsWith(QLatin1StringView("--")) ? 2 : 1);
        // Only the first "=" separates name and value: "title=a=b" has the name "title".
        const qsizetype eq = spelt.indexOf(QLatin1Char('='));
        const QStringView name = eq < 0 ? spelt : spelt.first(eq);
        const bool qtOption = among(name, qtOptionsWithValue);
        // Without "=" the value is the next argument and is stepped over unseen. In "--output
        // -platform=x" the second word is the file name for --output, not a Qt option, and must
        // not be reported. With "=" the value is already part of this argument, so nothing is
        // skipped.
        if (eq < 0) {
            if (qtOption || ownWithValue.contains(name))
                ++i; // its value
        } else if (qtOption && !among(name, qtReadsEquals)) {
            // The whole argument goes back, for example "-platform=offscreen", so that the message
            // shows what was typed. "-style=Fusion" does not get here.
            return a;
        }
    }
    // An empty string means nothing was found; it cannot be mistaken for a hit, as a reported
    // argument has at least two characters.
    return {};
}
} // namespace

// Expects the program's name as the first entry, as main() receives it. Failures come back as
// action Usage with a text; the function neither prints nor exits.
CommandLine parsecommandline(const QStringList &arguments)
{
    QCommandLineParser p;
    // A third constructor argument, the value's name, is what makes an option take a value; those
    // without one are plain flags. Each option with a value must also stand in the list given to
    // unreadbyqt below.
    const QCommandLineOption check(QStringLiteral("check-mask"),
                                   QStringLiteral("Pr\u00fcft die Maskenbeschreibung DATEI und meldet jedes Problem "
                                                  "mit Zeile und Spalte."),
                                   QStringLiteral("DATEI"));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("Pr\u00fcft die Felder zus\u00e4tzlich gegen diese Datenbank "
                                                     "(host:pfad oder pfad); Konto aus ISC_USER und ISC_PASSWORD."),
                                      QStringLiteral("VERBINDUNG"));
    const QCommandLineOption preview(QStringLiteral("preview-mask"),
                                     QStringLiteral("Zeigt das Hauptfenster mit der Maske DATEI und den Meldungen "
                                                    "der Pr\u00fcfung, neu bei jedem Speichern; mit --output "
                                                    "als Bild."),
                                     QStringLiteral("DATEI"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("Das Bild der Vorschau (PNG)."),
                                    QStringLiteral("BILD.png"));
    const QCommandLineOption strict(QStringLiteral("strict"),
                                    QStringLiteral("--check-mask endet auch bei Warnungen mit 1."));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("Ausgabe von --check-mask und --diagnose: text oder json."),
                                    QStringLiteral("text|json"));
    const QCommandLineOption diagnose(QStringLiteral("diagnose"), QStringLiteral("Verbindungstest."));
    const QCommandLineOption journal(QStringLiteral("journal"), QStringLiteral("Zeigt das Journal."));
    const QCommandLineOption release(QStringLiteral("journal-release"),
                                     QStringLiteral("Gibt einen beiseitegelegten Patienten wieder frei."),
                                     QStringLiteral("NR"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Zeigt diese Hilfe."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Zeigt die Version."));
    p.addOptions({check, database, strict, format, preview, output, diagnose, journal, release, help, version});
    // Qt's own options (-platform offscreen, -style Fusion, ...) belong to the
    // application object, which takes them out of the list itself.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Qt's options are registered only so that the parser accepts them and takes their values
    // along; unregistered, "-platform offscreen" would end as an unknown option. No later check
    // asks for them, so they may accompany a tool as well as the plain start.
    for (const char *withValue : qtOptionsWithValue) {
        QCommandLineOption o(QString::fromLatin1(withValue), QString(), QStringLiteral("value"));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        p.addOption(o);
    }
    for (const char *flag : qtFlags) {
        QCommandLineOption o(QString::fromLatin1(flag));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        p.addOption(o);
    }

    CommandLine cl;
    // Written out here: Qt's own help text is English and needs the application object.
    const QString usage = QStringLiteral(
        "Aufruf: rozuzerodavazavo [Option]\n"
        "Patientenerfassung f\u00fcr QAV-Eins\u00e4tze. Ohne Option startet das Programm.\n"
        "\n"
        "Werkzeuge f\u00fcr Administratoren (ohne Anzeige):\n"
        "  --check-mask DATEI [--database VERBINDUNG] [--strict] [--format=text|json]\n"
        "        pr\u00fcft eine Maskenbeschreibung und meldet jedes Problem als\n"
        "        DATEI:ZEILE:SPALTE: Fehler|Warnung: TEXT; mit --database auch die Felder\n"
        "        gegen die Datenbank (host:pfad oder pfad; Konto aus ISC_USER und ISC_PASSWORD).\n"
        "        --strict: auch Warnungen lassen die Pr\u00fcfung scheitern (f\u00fcr CI).\n"
        "        --format=json: ein JSON-Objekt (UTF-8) mit jedem Befund: file, line, column,\n"
        "        severity (error|warning), code (gleich bleibender Kurzname), message.\n"
        "        Ende: 0 ohne Fehler, 1 mit Fehlern (mit --strict: mit Befunden), 2 wenn Datei\n"
        "        oder Datenbank nicht lesbar sind.\n"
        "  --preview-mask DATEI --output BILD.png\n"
        "        zeichnet das Hauptfenster mit dieser Maske, wie es beim Start aussieht.\n"
        "\n"
        "Vorschau f\u00fcr Administratoren (mit Anzeige):\n"
        "  --preview-mask DATEI\n"
        "        zeigt das Hauptfenster mit dieser Maske und daneben die Meldungen von\n"
        "        --check-mask; beides wird nach jedem Speichern der Datei neu aufgebaut.\n"
        "        Eine Meldung ausw\u00e4hlen rahmt ihr Steuerelement ein, ein Klick auf ein\n"
        "        Steuerelement w\u00e4hlt seine Meldung. Ohne Server und Datenbank.\n"
        "        Schlie\u00dfen mit Esc oder Strg+W.\n"
        "\n"
        "Verbindungstest f\u00fcr Administratoren (ohne Anzeige):\n"
        "  --diagnose [--format=text|json]\n"
        "        pr\u00fcft Schritt f\u00fcr Schritt, was der Arbeitsplatz braucht: Einstellungen,\n"
        "        Maske, QAV-Server (Namensaufl\u00f6sung, Verbindung, Datenbankangaben binnen 10 s),\n"
        "        Datenbank (Anmeldung, Version, Verschl\u00fcsselung, Einsatzliste, Maske gegen\n"
        "        PATIENTEN), vorgemerkte Patienten und Entwurf (nur Anzahlen). Eine Zeile je\n"
        "        Schritt: OK oder FEHLER, Grund, Dauer; darunter jede Einstellung mit Datei und\n"
        "        Zeile, aus der sie kommt, was in den Einstellungen nicht gelesen wird, jeder\n"
        "        Befund der Maske und unter jedem FEHLER ein Hinweis, was zu pr\u00fcfen ist.\n"
        "        Dem QAV-Server sendet er nur, was der Client beim Verbinden sendet\n"
        "        (KONFIG|PROGRAMM und KONFIG|USER, ACK auf ENQ), und trennt dann die\n"
        "        Verbindung; er speichert nichts, das Datenbankkennwort wird nie ausgegeben.\n"
        "        Ende: 0 alles OK, 1 ein Schritt mit FEHLER, 2 falscher Aufruf.\n"
        "\n"
        "  --format=text|json\n"
        "        die Ausgabe von --check-mask und --diagnose: text (Vorgabe, deutsche Zeilen)\n"
        "        oder json (ein JSON-Dokument, immer UTF-8, f\u00fcr Skripte und CI).\n"
        "\n"
        "Das Journal des Arbeitsplatzes f\u00fcr Administratoren (ohne Anzeige):\n"
        "  --journal\n"
        "        zeigt jeden Patienten auf seinem Weg (vorgemerkt, in der Maske, Meldung\n"
        "        offen, beiseitegelegt mit Grund) mit Nummer, Stufe, Einsatz, Zeile und\n"
        "        Datenbank, nie seine Werte; dazu Entwurf und offene Meldungen.\n"
        "  --journal-release NR\n"
        "        gibt den beiseitegelegten Patienten NR wieder zum Speichern frei: der\n"
        "        Client speichert ihn bei seinem n\u00e4chsten Versuch (gr\u00fcndet er auf\n"
        "        keiner bekannten Datenbank, in die Datenbank, die der Client dann\n"
        "        verbunden hat). Vorher die Maske oder die Datenbank richten, die ihn\n"
        "        abgewiesen hat.\n"
        "        Ende: 0 freigegeben, 1 kein beiseitegelegter Patient NR, 2 falscher Aufruf.\n"
        "\n"
        "  -h, --help       zeigt diese Hilfe\n"
        "  -v, --version    zeigt die Version\n");
    // Every refusal goes through here. It clears what was already stored: with "--check-mask A
    // --preview-mask B --format=json" the format is set to Json before the pair is refused, and
    // must not survive into the error.
    auto fail = [&](const QString &why) {
        cl = CommandLine{}; // a usage error carries no tool's options
        cl.action = CommandLine::Action::Usage;
        cl.text = why + QStringLiteral("\n\n") + usage;
        return cl;
    };
    // parse() only reports failure, where process() would print its own message and end the
    // program.
    if (!p.parse(arguments)) {
        if (!p.unknownOptionNames().isEmpty())
            return fail(QStringLiteral("Unbekannte Option: ") + p.unknownOptionNames().first());
        // Reached when the names are known but their use is wrong, such as a value missing after
        // "--output" at the end of the line.
        return fail(QStringLiteral("Fehlerhafte Option: ") + p.errorText());
    }
    // The parser knows Qt's names and so accepts "-platform=offscreen"; only this walk refuses it.
    // If an option with a value were left out of the list, its value would be examined as an
    // option of its own.
    if (const QString unread = unreadbyqt(arguments, {QStringLiteral("check-mask"), QStringLiteral("database"),
                                                      QStringLiteral("preview-mask"), QStringLiteral("output"),
                                                      QStringLiteral("journal-release"), QStringLiteral("format")});
        !unread.isEmpty())
        return fail(QStringLiteral("Unbekannte Option: ") + unread);
    if (!p.positionalArguments().isEmpty())
        return fail(QStringLiteral("Unerwartetes Argument: ") + p.positionalArguments().first());
    // Help wins over version and over the combination checks below, so "--help --strict" still
    // shows the help. Unknown options and stray arguments have been refused before.
    if (p.isSet(help)) {
        cl.action = CommandLine::Action::Help;
        cl.text = usage;
        return cl;
    }
    if (p.isSet(version)) {
        cl.action = CommandLine::Action::Version;
        cl.text = QString::fromLatin1(programName) + QLatin1Char(' ') + QString::fromLatin1(programVersion) +
                  QLatin1Char('\n');
        return cl;
    }
    if (p.isSet(format)) {
        // When an option is repeated, value() gives the last one: "--format=text --format=json"
        // means json.
        const QString f = p.value(format);
        if (f != QLatin1StringView("json") && f != QLatin1StringView("text"))
            return fail(QStringLiteral("--format kennt text und json, nicht: ") + f);
        if (!p.isSet(check) && !p.isSet(diagnose))
            return fail(QStringLiteral("--format geh\u00f6rt zu --check-mask oder --diagnose."));
    }
    // Together with the --format check this lets the branches below leave both options out of
    // their own tests.
    if (p.isSet(strict) && !p.isSet(check))
        return fail(QStringLiteral("--strict geh\u00f6rt zu --check-mask."));
    // An option that was not given has an empty value, so the default format stays; "text" needs
    // no assignment either.
    if (p.value(format) == QLatin1StringView("json"))
        cl.format = CommandLine::Format::Json;
    cl.strict = p.isSet(strict);
    // --strict is missing on purpose: it has already required --check-mask, which is counted here.
    // --format is missing because --diagnose allows it.
    const bool others = p.isSet(check) || p.isSet(preview) || p.isSet(database) || p.isSet(output);
    if (p.isSet(diagnose)) {
        if (others || p.isSet(journal) || p.isSet(release))
            return fail(QStringLiteral("--diagnose steht allein (nur --format darf dabei stehen)."));
        cl.action = CommandLine::Action::Diagnose;
        return cl;
    }
    // --format needs no test: without --check-mask or --diagnose it was refused above, --diagnose
    // has returned, and --check-mask counts in others.
    if (p.isSet(journal) || p.isSet(release)) {
        if (others || (p.isSet(journal) && p.isSet(release)))
            return fail(QStringLiteral("--journal und --journal-release stehen allein."));
        if (p.isSet(journal)) {
            cl.action = CommandLine::Action::Journal;
            return cl;
        }
        bool ok = false;
        // ok turns false for text that is no number and for one beyond 64 bits. Zero and negative
        // numbers are refused too, so a patient other than 0 occurs only with JournalRelease.
        const qint64 n = p.value(release).toLongLong(&ok);
        if (!ok || n <= 0)
            return fail(QStringLiteral("--journal-release braucht die Nummer eines Patienten: ") + p.value(release));
        cl.action = CommandLine::Action::JournalRelease;
        cl.patient = n;
        return cl;
    }
    if (p.isSet(check) && p.isSet(preview))
        return fail(QStringLiteral("--check-mask und --preview-mask schlie\u00dfen einander aus."));
    if (p.isSet(check)) {
        if (p.isSet(output))
            return fail(QStringLiteral("--output geh\u00f6rt zu --preview-mask."));
        cl.action = CommandLine::Action::CheckMask;
        cl.maskFile = p.value(check);
        // Kept apart from the value so that "--database=" with nothing behind it still counts as a
        // database asked for.
        cl.withDatabase = p.isSet(database);
        cl.database = p.value(database);
        return cl;
    }
    if (p.isSet(preview)) {
        if (p.isSet(database))
            return fail(QStringLiteral("--database geh\u00f6rt zu --check-mask."));
        cl.action = CommandLine::Action::PreviewMask;
        cl.maskFile = p.value(preview);
        // Empty without --output, which is the case the usage text describes as the preview in a
        // window.
        cl.output = p.value(output);
        return cl;
    }
    // Without a tool these two would be dropped silently and the client would start.
    if (p.isSet(database) || p.isSet(output))
        return fail(QStringLiteral("--database und --output geh\u00f6ren zu einem der Werkzeuge."));
    // Only Qt's own options, or none, are left here. No action was set, so the default of
    // CommandLine decides, and callers expect it to be Client.
    return cl;
}

} // namespace app
