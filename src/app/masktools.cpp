/*
 * Checks a mask description and draws a picture of the window built from it. checkmasktool reads
 * the file, collects findings from a window made for the purpose, adds those from comparing the
 * "field" attributes with the database columns when a connection string is given, then prints
 * lines or JSON and derives the exit status. previewmasktool runs the same window check only to
 * report errors, then builds a second window and saves its image. Findings carry offsets into the
 * mask's text, which give them their order and place. A QuietDialogs must be in place before a
 * window is built and must outlive it.
 */
#include "app/masktools.h"

#include "app/console.h"
#include "app/maskpreview.h"
#include "app/toolwindow.h"
#include "mask/maskcheck.h"
#include "mask/maskfile.h"
#include "ui/dialogs.h"
#include "ui/qtext.h"
#include "session/columns.h"
#include "util/ascii.h"
#include "util/errors.h"
#include "util/messages.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

namespace app {

namespace {

// A message about a file, its name as given: any letter, not only Windows-1252's.
QString aboutFile(const char *pattern, const QString &file)
{
    // The replacement goes into the pattern, and inserted text is not searched again, so a path
    // that itself contains "%s" stays whole.
    return ui::toQ(pattern).replace(QStringLiteral("%s"), QDir::toNativeSeparators(file));
}

// The checker's lines with the file's name as given; the count line on request.
QString findingLines(const mask::MaskSource &src, const QString &file, std::vector<mask::Finding> findings,
                     bool withCount)
{
    // Cuts the last line: the search starts before the final newline, so "a\nb\n" becomes "a\n".
    // With a single line rfind gives npos, npos + 1 is 0, and the text becomes empty.
    const auto withoutCount = [](std::string text) { return text.erase(text.rfind('\n', text.size() - 2) + 1); };
    std::stable_sort(findings.begin(), findings.end(),
                     [](const mask::Finding &a, const mask::Finding &b) { return a.offset < b.offset; });
    QString out;
    // Each finding is formatted alone with an empty file name, loses the count line that comes
    // with it, and gets the name put in front as a QString. Passing the name through the
    // std::string formatter would lose letters outside Windows-1252.
    for (const mask::Finding &f : findings)
        out += file + ui::toQ(withoutCount(mask::formatfindings(src, {}, {f})));
    if (withCount) {
        // The count line has to come from formatting all findings together; what withoutCount
        // keeps is skipped, which leaves just that last line.
        const std::string all = mask::formatfindings(src, {}, findings);
        out += ui::toQ(std::string_view(all).substr(withoutCount(all).size()));
    }
    return out;
}

// Message boxes of the window made for a tool are never shown: what the tools
// have to say they print themselves (a refused name with its place, from the checker).
class QuietDialogs : public ui::Dialogs {
public:
    // The constructor installs the object and the destructor resets to nullptr, not to whatever
    // was installed before. Two of them must therefore not overlap: the inner one's end would
    // leave the outer one uninstalled.
    QuietDialogs() { ui::setDialogs(this); }
    ~QuietDialogs() override { ui::setDialogs(nullptr); }
    void error(const QString &text) override { shown << text; }
    void confirm(const QString &) override {}
    // Answers with the default at once, so building a window does not wait for a user.
    bool ask(const QString &, bool yesByDefault) override { return yesByDefault; }
    QStringList shown;
};

std::optional<std::string> readFile(const QString &file, std::FILE *err)
{
    // Through Qt: on Windows a path with any letter opens.
    QFile f(file);
    // An empty file and a failed read both give an empty array; only f.error() tells them apart.
    // An empty mask therefore goes on to the checker, while a failed open or read is reported and
    // gives nullopt.
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    if (f.error() != QFileDevice::NoError) {
        printText(err, aboutFile(util::msg::cannotOpenFile, file) + QLatin1Char('\n'));
        return std::nullopt;
    }
    return bytes.toStdString();
}

// Changes ASCII letters only, whatever the locale; bytes such as \xE4 stay as they are. The lookup
// in the column map depends on it: "name" finds NAME.
std::string upper(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

using session::ColumnInfo;
using session::columnsOf;
using session::typeName;
} // namespace

// Both tables are examined before the early return, so one run reports both as missing. An empty
// column map counts as a missing table. Findings about a table have no tag: they stand at offset 0
// with the index std::size_t(-1), while findings about a field carry the index of their tag in
// `tags`.
std::vector<mask::Finding> checkdatabase(const mask::MaskSource &src, const std::vector<mask::TagFacts> &tags,
                                         db::Connection &database, std::vector<std::string> &notes)
{
    std::vector<mask::Finding> out;
    const auto patients = columnsOf(database, "PATIENTEN");
    const auto list = columnsOf(database, "PATEINGABE");
    if (patients.empty())
        out.push_back({0, mask::Severity::Error, "die Tabelle PATIENTEN fehlt: jedes Speichern scheitert",
                       std::size_t(-1), "table-missing"});
    if (list.empty()) {
        out.push_back({0, mask::Severity::Error, "die Tabelle PATEINGABE fehlt: die Einsatzliste bleibt leer",
                       std::size_t(-1), "table-missing"});
    } else {
        for (const char *needed : {"EINSATZNUMMER", "AKTIV"})
            if (!list.count(needed))
                out.push_back({0, mask::Severity::Error,
                               std::string("PATEINGABE hat keine Spalte ") + needed +
                                   ": die Einsatzliste oder das Speichern scheitert",
                               std::size_t(-1), "list-column-missing"});
        std::string shown;
        for (const auto &[name, info] : list)
            shown += (shown.empty() ? "" : ", ") + name;
        notes.push_back("die Einsatzliste (PATEINGABE) hat die Spalten " + shown);
    }
    if (patients.empty())
        return out;
    {
        // What the fields may bind to, as for the list.
        std::string shown;
        for (const auto &[name, info] : patients)
            shown += (shown.empty() ? "" : ", ") + name + " (" + typeName(info) + ")";
        notes.push_back("die Patienten (PATIENTEN) haben die Spalten " + shown);
    }

    for (std::size_t index = 0; index < tags.size(); ++index) {
        const mask::TagFacts &t = tags[index];
        const mask::TagAttributes attrs(t.text);
        const auto field = attrs.find("field");
        if (!field || field->empty())
            continue;
        // The finding should point at the attribute's name as written in the tag; the value is
        // only the starting point until the loop has found the name.
        std::string_view at = *field;
        for (const auto &a : attrs.all())
            if (util::equalsNoCase(a.name, "field"))
                at = a.name;
        const std::size_t offset = src.fileOffsetOf(at);
        auto add = [&](std::size_t where, mask::Severity s, const char *code, std::string text) {
            out.push_back({where, s, std::move(text), index, code});
        };
        const auto column = patients.find(upper(*field));
        if (column == patients.end()) {
            std::string near;
            // Starting at 3 admits a distance of 2 at most, and twice the distance must stay below
            // the longer name's length, or short names would match almost anything. "NAM" and NAME
            // differ by 1, and 2 < 4, so NAME is suggested; "AB" and "CD" differ by 2, and 4 < 2
            // fails. On a tie the column met first stays.
            std::size_t best = 3;
            for (const auto &[name, info] : patients)
                if (const std::size_t d = util::distanceNoCase(*field, name);
                    d < best && d * 2 < std::max(field->size(), name.size())) {
                    best = d;
                    near = name;
                }
            add(offset, mask::Severity::Error, "column-missing",
                "PATIENTEN hat keine Spalte " + mask::quoted(*field) +
                    (near.empty() ? std::string() : " (meinten Sie " + mask::quoted(near) + "?)") +
                    ": jedes Speichern scheitert");
            // Without a column there is no type or length to compare, so the remaining rules are
            // skipped for this tag.
            continue;
        }
        const ColumnInfo &c = column->second;
        // Length rules make sense for text columns only, so another type gets this one finding and
        // nothing more.
        if (!c.text()) {
            add(offset, mask::Severity::Error, "column-not-text",
                "Spalte " + mask::quoted(*field) + " ist vom Typ " + typeName(c) +
                    ": der Text des Feldes wird beim Speichern umgewandelt, was er nicht "
                    "hergibt, l\xE4sst das Speichern scheitern");
            continue;
        }
        if (c.unlimited())
            continue; // text of any length
        const std::string fits = "Spalte " + mask::quoted(*field) + " fasst " + std::to_string(c.length) + " Zeichen";
        // Every item of a combo box can be chosen and is stored as it stands:
        // one longer than the column fails every save that chooses it.
        if (t.actsOn == mask::Kind::ComboBox) {
            // The items are numbered from newitem1 and the loop ends at the first number that is
            // absent: with newitem1, newitem2 and newitem4, the last is not examined. For a column
            // of 10 characters an item of 10 passes and one of 11 is an error.
            for (int k = 1;; ++k) {
                const std::string name = "newitem" + std::to_string(k);
                const auto item = attrs.find(name);
                if (!item)
                    break;
                if (int(item->size()) > c.length) {
                    std::string_view itemAt = *item;
                    for (const auto &a : attrs.all())
                        if (util::equalsNoCase(a.name, name))
                            itemAt = a.name;
                    add(src.fileOffsetOf(itemAt), mask::Severity::Error, "item-too-long",
                        "Eintrag " + mask::quoted(*item) + " (" + name + ") hat " + std::to_string(item->size()) +
                            " Zeichen, " + fits + ": wer ihn w\xE4hlt, kann nicht speichern");
                }
            }
        }
        // A list without free typing has had its items measured above, so no further limit is
        // needed.
        if (t.actsOn == mask::Kind::CheckBox ||
            (t.actsOn == mask::Kind::ComboBox && attrs.integer("dropdownlist") == 1))
            continue; // "0"/"1", or one of the items
        // A maxlength of zero or less counts as no limit and falls to the next branch. For a
        // column of 20, maxlength 20 gives no finding, while 30 gives an error that proposes 20.
        if (t.actsOn == mask::Kind::Edit && attrs.integer("maxlength") > 0) {
            if (attrs.integer("maxlength") > c.length)
                add(offset, mask::Severity::Error, "column-too-short",
                    fits + ", das Feld erlaubt " + std::to_string(attrs.integer("maxlength")) +
                        ": l\xE4ngere Eingaben lassen das Speichern scheitern; Abhilfe: maxlength=\"" +
                        std::to_string(c.length) + "\"");
        } else if (t.actsOn == mask::Kind::Edit) {
            // checkmasktool looks for this code at this offset to drop the text rule's warning
            // about the same edit; changing either here brings back two warnings for one field.
            add(offset, mask::Severity::Warning, "column-unlimited",
                fits + ", das Feld begrenzt die Eingabe nicht (kein \"maxlength\"): l\xE4ngere Eingaben lassen "
                       "das Speichern scheitern; Abhilfe: maxlength=\"" + std::to_string(c.length) + "\"");
        } else if (t.actsOn == mask::Kind::ComboBox) {
            // The builder limits typing only in edits: for a combo box the remedy is a list.
            add(offset, mask::Severity::Warning, "column-unlimited",
                fits + ", in das Kombinationsfeld l\xE4sst sich beliebig viel tippen (\"maxlength\" wirkt nur "
                       "bei Eingabefeldern, edit): l\xE4ngere Eingaben lassen das Speichern scheitern; Abhilfe: "
                       "dropdownlist=\"1\" (nur die Eintr\xE4ge sind w\xE4hlbar) oder eine breitere Spalte");
        } else if (t.actsOn == mask::Kind::Memo) {
            add(offset, mask::Severity::Warning, "column-unlimited",
                fits + ", ein Memo begrenzt die Eingabe nicht (\"maxlength\" wirkt nur bei Eingabefeldern, "
                       "edit): l\xE4ngere Eingaben lassen das Speichern scheitern; Abhilfe: eine Spalte vom Typ "
                       "BLOB SUB_TYPE TEXT oder eine breitere");
        }
    }
    return out;
}

std::vector<mask::Finding> checkmaskonwindow(const mask::MaskSource &src)
{
    // Declared before the window so that it is destroyed after it: messages raised while the
    // window is built, checked or taken down all land here.
    QuietDialogs dialogs;
    ToolWindow window;
    return mask::checkmask(src, *window.w);
}

namespace {
// One JSON document for scripts and CI: every finding with its place, severity,
// code and message (UTF-8, as every JSON text), the counts and the notes.
QString findingsJson(const mask::MaskSource &src, const QString &file, std::vector<mask::Finding> findings,
                     const std::vector<std::string> &notes)
{
    // The sort is stable, so findings at the same offset keep the order in which the rules
    // produced them, and the output is the same from run to run. The vector is a copy; the
    // caller's order is untouched.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const mask::Finding &a, const mask::Finding &b) { return a.offset < b.offset; });
    QJsonArray list;
    int errors = 0, warnings = 0;
    for (const mask::Finding &f : findings) {
        const auto [line, column] = src.lineColumn(f.offset);
        const bool error = f.severity == mask::Severity::Error;
        (error ? errors : warnings)++;
        list.append(QJsonObject{{QStringLiteral("file"), file},
                                {QStringLiteral("line"), line},
                                {QStringLiteral("column"), column},
                                {QStringLiteral("severity"), error ? QStringLiteral("error") : QStringLiteral("warning")},
                                {QStringLiteral("code"), QString::fromStdString(f.code)},
                                {QStringLiteral("message"), ui::toQ(f.text)}});
    }
    // The notes stay out of the findings and both counts, since they report facts and not
    // problems.
    QJsonArray said;
    for (const std::string &n : notes)
        said.append(ui::toQ(n));
    const QJsonObject all{{QStringLiteral("file"), file},       {QStringLiteral("findings"), list},
                          {QStringLiteral("errors"), errors},   {QStringLiteral("warnings"), warnings},
                          {QStringLiteral("notes"), said}};
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Indented));
}
} // namespace

int checkmasktool(const QString &file, const QString *databaseString, std::FILE *out, std::FILE *err, bool json,
                  bool strict)
{
    const auto raw = readFile(file, err);
    if (!raw)
        return 2;
    const mask::MaskSource src(*raw);
    std::vector<mask::Finding> findings = checkmaskonwindow(src);
    std::vector<std::string> notes;
    // A null pointer means no database was asked for; the findings from the window then stand
    // alone.
    if (databaseString) {
        db::Connection database;
        database.setConnectionString(ui::fromQ(*databaseString));
        // The account as Firebird's own tools take it; never from the command line.
        database.setUser(qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA")).toStdString());
        database.setPassword(qEnvironmentVariable("ISC_PASSWORD").toStdString());
        try {
            database.connect();
            const auto tags = mask::readtags(src);
            // Runs before anything is removed from `findings`, because the removal depends on what
            // the database rules found. An edit whose column is missing or unlimited gets no
            // "column-unlimited" finding and so keeps its text warning.
            auto more = checkdatabase(src, tags, database, notes);
            // With the database at hand its warning about a missing "maxlength"
            // (with the column's length) stands for the text rule's.
            std::erase_if(findings, [&](const mask::Finding &f) {
                return f.code == "edit-without-maxlength" &&
                       std::any_of(more.begin(), more.end(), [&](const mask::Finding &d) {
                           return d.offset == f.offset && d.code == "column-unlimited";
                       });
            });
            findings.insert(findings.end(), more.begin(), more.end());
        } catch (const std::exception &e) {
            // Returns before anything goes to `out`, so a failed connection or query leaves no
            // partial report, not even the findings already collected from the text.
            printText(err, ui::toQ(ui::errorText(e.what())) + QLatin1Char('\n'));
            return 2;
        }
    }
    if (json) {
        printText(out, findingsJson(src, file, findings, notes));
    } else {
        printText(out, findingLines(src, file, findings, true));
        for (const std::string &n : notes)
            printText(out, file + QStringLiteral(": Hinweis: ") + ui::toQ(n) + QLatin1Char('\n'));
    }
    // Reads the merged findings, not the notes. A mask with one warning and no error gives 0, or 1
    // with `strict`.
    for (const mask::Finding &f : findings)
        if (strict || f.severity == mask::Severity::Error)
            return 1;
    return 0;
}

int previewmasktool(const QString &file, const QString &picture, std::FILE *err)
{
    const auto raw = readFile(file, err);
    if (!raw)
        return 2;
    {
        // A refused name is said as the checker says it, with its place.
        const mask::MaskSource src(*raw);
        std::vector<mask::Finding> errors;
        // Only errors are passed on; warnings belong to the checker. The check's own window and
        // its QuietDialogs are gone once the call returns, so the ones below do not overlap with
        // them.
        for (mask::Finding &f : checkmaskonwindow(src))
            if (f.severity == mask::Severity::Error)
                errors.push_back(std::move(f));
        // Errors are printed but do not end the run: the picture is still made, and the status is
        // 0 if it can be saved.
        if (!errors.empty())
            printText(err, findingLines(src, file, std::move(errors), false));
    }
    QuietDialogs dialogs;
    ToolWindow window(file);
    // The marks have to be on the window before it is grabbed, or the picture would lack them.
    markrequired(*window.w);
    window.w->show();
    const QImage shot = window.w->grab().toImage();
    if (!shot.save(picture, "PNG")) {
        printText(err, aboutFile(util::msg::cannotWriteFile, picture) + QLatin1Char('\n'));
        return 2;
    }
    return 0;
}

} // namespace app
