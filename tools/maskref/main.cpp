// Writes the reference of the mask markup and the settings from the client's
// own tables: docs/mask-reference.md (Markdown) and maske.txt.5 (roff).
//   maskref --markdown FILE --man FILE
// The main window's free area is measured on a real main window (offscreen),
// the date shorthands are run through the client's own expanddate.
#include "app/commandline.h"
#include "app/toolwindow.h"
#include "control/settingsrules.h"
#include "demodb.h"
#include "mask/expanddate.h"
#include "mask/reference.h"
#include "session/patientsave.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QFile>
#include <string>
#include <vector>

namespace {

// A table: a head and rows of cells (UTF-8).
struct Table {
    std::vector<std::string> head;
    std::vector<std::vector<std::string>> rows;
};

// The one document, written once as Markdown and once as roff.
struct Section {
    std::string title;
    std::vector<std::string> paragraphs;
    std::vector<Table> tables;
    std::vector<std::string> after; // paragraphs after the tables
};

std::string kindsOf(unsigned kinds)
{
    if (kinds == 0)
        return "alle";
    std::string out;
    for (const mask::KindInfo &k : mask::kindinfos())
        if (kinds & mask::kindbit(k.kind))
            out += (out.empty() ? "" : ", ") + std::string(k.word);
    return out;
}

std::string date(mask::Date d) { return mask::formatdate(d); }

std::vector<Section> document(const QRect &free, const QSize &window)
{
    std::vector<Section> doc;
    doc.push_back({"Aufbau",
                   {"Die Maske steht in der Datei maske.txt (Windows-1252, nicht UTF-8). Jedes Steuerelement ist "
                    "ein Tag: \"<\", das Wort seiner Art gleich danach (ohne Leerzeichen davor, Groß- und "
                    "Kleinschreibung gleich), Attribute der Form name=\"wert\" (ohne Leerzeichen um \"=\"), "
                    "\">\". Ein Wert kann kein \", kein \">\" und keine geschweiften Klammern enthalten und darf "
                    "über mehrere Zeilen gehen. Steht ein Attribut zweimal in einem Tag, gilt das erste.",
                    "Kommentare stehen in geschweiften Klammern { … }, überall, auch in Tags; sie werden nicht "
                    "geschachtelt. Text außerhalb der Tags wird übergangen.",
                    "Ein Tag, dessen Wort keine Art ist, macht kein Steuerelement: seine Attribute wirken auf das "
                    "Steuerelement des vorigen Tags. rozuzerodavazavo --check-mask maske.txt meldet das und "
                    "jedes andere Problem mit Zeile und Spalte."},
                   {},
                   {}});

    Section kinds{"Arten (Tags)", {"Steuerelemente ohne width/height bekommen die Größe ihrer Art."}, {}, {}};
    Table kt{{"Tag", "Steuerelement", "fensterbehaftet", "Größe", "Hinweis"}, {}};
    for (const mask::KindInfo &k : mask::kindinfos())
        kt.rows.push_back({std::string(k.word), std::string(k.control), k.windowed ? "ja" : "nein",
                           std::to_string(k.width) + " x " + std::to_string(k.height), std::string(k.note)});
    kinds.tables.push_back(kt);
    kinds.after.push_back("Fensterbehaftete Steuerelemente können parent anderer sein und haben einen Platz in der "
                          "Tab-Reihenfolge (tabstop, taborder); label und bevel nicht.");
    doc.push_back(kinds);

    Section attrs{"Attribute",
                  {"Die Namen sind ohne Rücksicht auf Groß- und Kleinschreibung. Typen: Text (der Wert, wie er "
                   "steht), Ganzzahl (dezimal mit Vorzeichen, oder hexadezimal nach $, x oder 0x; was keine Zahl "
                   "ist, wirkt als 0), Schalter (nur \"1\" ist ja), Farbe (Ganzzahl 00BBGGRR, Blau im oberen "
                   "Byte; 80000000 plus eine Nummer ist eine Systemfarbe, etwa $8000000F die Farbe der "
                   "Schaltflächen), Wort (eines der genannten, klein geschrieben). \"fehlt\" sagt, was ohne das "
                   "Attribut gilt."},
                  {},
                  {}};
    Table at{{"Attribut", "Typ", "gelesen von", "fehlt", "Wirkung"}, {}};
    for (const mask::AttributeInfo &a : mask::attributeinfos())
        at.rows.push_back({std::string(a.name == "newitem" ? "newitem1, newitem2, …" : a.name) +
                               (a.addition ? " (Ergänzung)" : ""),
                           std::string(mask::typeword(a.type)), kindsOf(a.kinds), std::string(a.absent),
                           std::string(a.effect)});
    attrs.tables.push_back(at);
    attrs.after.push_back("required und unique sind Ergänzungen dieses Clients: Programme, die sie nicht kennen, "
                          "übergehen sie (wie jedes unbekannte Attribut); eine Maske ohne sie verhält sich genau "
                          "wie zuvor.");
    doc.push_back(attrs);

    doc.push_back(
        {"Fläche, Elternelemente, Ausrichtung, Tab-Reihenfolge",
         {"Das Hauptfenster ist beim Start " + std::to_string(window.width()) + " x " +
              std::to_string(window.height()) +
              " Pixel groß (Innenmaß). Seine festen Steuerelemente (QAV-Server, Einsatzliste, Speichern und Neu) "
              "belegen es bis y = " + std::to_string(free.top() - 1) +
              ", die Statusleiste den unteren Rand: frei für die Maske ist x = " + std::to_string(free.left()) +
              " bis " + std::to_string(free.right()) + ", y = " + std::to_string(free.top()) + " bis " +
              std::to_string(free.bottom()) +
              ". Mit parenth und parentw (äußeres Maß: mit Titelleiste und Rahmen, unter Windows rund 30 und "
              "8 Pixel mehr als innen) wird das Fenster größer; die Statusleiste bleibt am unteren Rand.",
          "top und left zählen vom Elternelement aus: ohne parent vom Hauptfenster, mit parent von der Ecke "
          "des genannten Steuerelements. parent muss ein fensterbehaftetes Steuerelement nennen, das bei einem "
          "früheren Tag (mit name) entstanden ist, oder eines des Hauptfensters.",
          "align (top, bottom, client, left, right) kommt nach top, left, height und width und geht ihnen vor.",
          "Tab wandert durch die Maske in der Reihenfolge der Tags; taborder setzt einen Platz in der "
          "Reihenfolge des Elternelements (ab 0), tabstop=\"0\" nimmt ein Feld heraus."},
         {},
         {}});

    const mask::Date today{2024, 3, 13};
    Table dt{{"Eingabe", "wird zu", "Regel"}, {}};
    const std::pair<const char *, const char *> examples[] = {
        {"+", "morgen"},        {"++", "übermorgen"},   {"+++", "in drei Tagen"},
        {"-", "gestern"},       {"---", "vor drei Tagen"}, {"mo", "nächster Montag (di, mi, do, fr, sa, so)"},
        {"MI", "am selben Wochentag: in sieben Tagen"}, {"130390", "sechs Ziffern: TTMMJJ, 19.. wenn JJ größer als das laufende Jahr"},
        {"13032024", "acht Ziffern: TTMMJJJJ"},        {"1.3.90", "zweistellige Jahre: die 100 Jahre ab heute minus 50"},
        {"1.3", "ohne Jahr: das laufende"},            {"31.02.2024", "kein Datum: bleibt stehen"},
    };
    for (const auto &[typed, rule] : examples)
        dt.rows.push_back({typed, mask::expanddate(typed, today), rule});
    doc.push_back({"Datumskürzel",
                   {"Ein Eingabefeld mit params=\"date\" schreibt beim Verlassen jedes Datum als TT.MM.JJJJ. "
                    "Beispiele für heute = " + date(today) + " (ein Mittwoch):"},
                   {dt},
                   {}});

    Table ct{{"Tabelle", "Spalte", "wofür"}, {}};
    for (const mask::ColumnInfo &c : mask::neededcolumns())
        ct.rows.push_back({std::string(c.table), std::string(c.column), std::string(c.use)});
    doc.push_back({"Spalten in der Datenbank",
                   {"Die Einsatzliste liest SELECT * FROM PATEINGABE WHERE AKTIV=1. Speichern fügt eine Zeile "
                    "ein (" + std::string(patient::insertSql) +
                    ") und füllt sie dann mit einem UPDATE aus den Feldern der Maske. "
                    "rozuzerodavazavo --check-mask maske.txt --database host:pfad prüft das gegen die Datenbank."},
                   {ct},
                   {}});

    // The demo database of scripts/demo, as the simulator creates it.
    Table dt2{{"Tabelle", "Spalte, wie angelegt"}, {}};
    for (const auto &[table, ddl] : {std::pair{"PATEINGABE", qavsim::pateingabeTable},
                                     std::pair{"PATIENTEN", qavsim::patientenTable}})
        for (const std::string &column : qavsim::tablecolumns(ddl))
            dt2.rows.push_back({table, column});
    doc.push_back({"Die Demo-Datenbank",
                   {"scripts/demo und qavsim --create-demo-db legen diese Tabellen an; die Beispielmaske "
                    "bindet ihre Felder an die Text-Spalten von PATIENTEN. Eine eigene Datenbank braucht "
                    "nur die Spalten des Abschnitts davor."},
                   {dt2},
                   {}});

    Table st{{"Abschnitt", "Schlüssel", "Bereich", "Vorgabe", "Wirkung"}, {}};
    for (const control::SettingRule &r : control::settingrules())
        st.rows.push_back({std::string(r.section), std::string(r.key),
                           r.type == control::SettingRule::Type::Number
                               ? std::to_string(r.min) + " bis " + std::to_string(r.max)
                               : std::string("Text"),
                           r.fallback.empty() ? std::string("(aus)") : std::string(r.fallback),
                           std::string(r.meaning)});
    doc.push_back({"Einstellungen (patienten.ini)",
                   {"Jeder Schlüssel darf in der Datei des Benutzers und in den Voreinstellungen des "
                    "Administrators stehen; die Datei des Benutzers geht vor, dann die Voreinstellungen, dann "
                    "die Vorgabe. rozuzerodavazavo --diagnose nennt unbekannte Schlüssel und Werte außerhalb "
                    "des Bereichs mit ihrer Zeile."},
                   {st},
                   {}});
    return doc;
}

std::string markdown(const std::vector<Section> &doc)
{
    auto cell = [](std::string s) {
        std::string out;
        for (char c : s) {
            if (c == '|')
                out += "\\|";
            else if (c == '<')
                out += "&lt;";
            else if (c == '\n')
                out += ' ';
            else
                out += c;
        }
        return out;
    };
    auto text = [](const std::string &s) {
        std::string out;
        for (char c : s)
            out += c == '<' ? std::string("&lt;") : std::string(1, c);
        return out;
    };
    std::string out = "# maske.txt: Referenz\n\n"
                      "<!-- Erzeugt von tools/maskref aus den Tabellen des Clients; nicht von Hand ändern. -->\n";
    for (const Section &s : doc) {
        out.append("\n## ").append(s.title).append("\n");
        for (const std::string &p : s.paragraphs)
            out.append("\n").append(text(p)).append("\n");
        for (const Table &t : s.tables) {
            out += "\n|";
            for (const std::string &h : t.head)
                out.append(" ").append(cell(h)).append(" |");
            out += "\n|";
            for (std::size_t i = 0; i < t.head.size(); ++i)
                out += "---|";
            out += "\n";
            for (const auto &row : t.rows) {
                out += "|";
                for (const std::string &c : row)
                    out.append(" ").append(cell(c)).append(" |");
                out += "\n";
            }
        }
        for (const std::string &p : s.after)
            out.append("\n").append(text(p)).append("\n");
    }
    return out;
}

std::string roffText(const std::string &s)
{
    std::string out;
    bool lineStart = true;
    for (char c : s) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else if (lineStart && (c == '.' || c == '\''))
            out += std::string("\\&") + c;
        else if (c == '\n')
            out += ' ';
        else
            out += c;
        lineStart = false;
    }
    return out;
}

std::string man(const std::vector<Section> &doc)
{
    std::string out = ".\\\" Erzeugt von tools/maskref aus den Tabellen des Clients; nicht von Hand aendern.\n"
                      ".TH MASKE.TXT 5 \"\" \"rozuzerodavazavo " +
                      std::string(app::programVersion) +
                      "\" \"Dateiformate\"\n"
                      ".SH NAME\nmaske.txt \\- Maskenbeschreibung von rozuzerodavazavo\n"
                      ".SH BESCHREIBUNG\n";
    for (const Section &s : doc) {
        out.append(".SS ").append(roffText(s.title)).append("\n");
        for (const std::string &p : s.paragraphs)
            out.append(".PP\n").append(roffText(p)).append("\n");
        for (const Table &t : s.tables) {
            // One entry per row: the first cell as the tag, the others as labelled lines.
            for (const auto &row : t.rows) {
                out.append(".TP\n.B ").append(roffText(row[0])).append("\n");
                for (std::size_t i = 1; i < row.size(); ++i)
                    out += (i > 1 ? ".br\n" : "") + roffText(t.head[i]) + ": " + roffText(row[i]) + "\n";
            }
        }
        for (const std::string &p : s.after)
            out.append(".PP\n").append(roffText(p)).append("\n");
    }
    out += ".SH SIEHE AUCH\n.BR rozuzerodavazavo (1)\n";
    return out;
}

bool write(const QString &file, const std::string &text)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(text.data(), qint64(text.size())) == qint64(text.size()) && f.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString md, roff;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1StringView("--markdown"))
            md = args[i + 1];
        else if (args[i] == QLatin1StringView("--man"))
            roff = args[i + 1];
    }
    if (md.isEmpty() && roff.isEmpty()) {
        std::fputs("Aufruf: maskref [--markdown DATEI] [--man DATEI]\n", stderr);
        return 2;
    }
    // The free area: below the window's fixed controls, above its status bar.
    app::ToolWindow tool;
    Tmain &w = *tool.w;
    int top = 0;
    for (QObject *o : w.children()) {
        auto *c = qobject_cast<QWidget *>(o);
        if (c && c != w.sb && !c->isWindow() && !c->isHidden())
            top = std::max(top, c->geometry().bottom() + 1);
    }
    const QRect free(0, top, w.width(), w.sb->y() - top);
    const std::vector<Section> doc = document(free, w.size());
    if (!md.isEmpty() && !write(md, markdown(doc)))
        return 1;
    if (!roff.isEmpty() && !write(roff, man(doc)))
        return 1;
    return 0;
}
