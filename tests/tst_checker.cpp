// The mask checker: every problem at its line and column, the same reading and
// rules as the builder (checked against the builder on a real window), the
// database rules against a real Firebird database, the preview and the command line.
#include "app/masktools.h"
#include "dbfixture.h"
#include "mask/checker.h"
#include "mask/maskcheck.h"
#include "mask/tables.h"
#include "mask/focus.h"
#include "mask/reference.h"
#include "support.h"
#include "ui/placement.h"
#include "ui/widgets.h"
#include "util/ascii.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <set>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {
using Place = std::tuple<int, int, char>; // line, column, 'E' or 'W'
using Coded = std::tuple<int, int, char, std::string>; // and the finding's code

// The checker as the tool runs it: on a main window made without a mask.
std::vector<mask::Finding> check(const mask::MaskSource &src)
{
    RecordingDialogs dialogs;
    AppDir dir;
    dir.writeMask({});
    Tmain w(dir.path());
    return mask::checkmask(src, w);
}

// The tables below are about the other rules; a named field without text is
// judged in its own table (eachFinding).
std::vector<mask::Finding> withoutShownNames(std::vector<mask::Finding> f)
{
    std::erase_if(f, [](const mask::Finding &x) { return x.code == "shows-name"; });
    return f;
}

std::vector<Place> places(const mask::MaskSource &src, std::vector<mask::Finding> f)
{
    std::stable_sort(f.begin(), f.end(), [](const auto &a, const auto &b) { return a.offset < b.offset; });
    std::vector<Place> out;
    for (const mask::Finding &x : f) {
        const auto [line, column] = src.lineColumn(x.offset);
        out.emplace_back(line, column, x.severity == mask::Severity::Error ? 'E' : 'W');
    }
    return out;
}

std::vector<Coded> coded(const mask::MaskSource &src, std::vector<mask::Finding> f)
{
    std::stable_sort(f.begin(), f.end(), [](const auto &a, const auto &b) { return a.offset < b.offset; });
    std::vector<Coded> out;
    for (const mask::Finding &x : f) {
        const auto [line, column] = src.lineColumn(x.offset);
        out.emplace_back(line, column, x.severity == mask::Severity::Error ? 'E' : 'W', x.code);
    }
    return out;
}

QString describe(const mask::MaskSource &src, const std::vector<mask::Finding> &f)
{
    return ui::toQ(mask::formatfindings(src, "mask", f));
}

const QByteArray parents = "<panel name=\"p\" top=\"300\" left=\"8\" width=\"150\" height=\"100\">\n"
                           "<edit name=\"a\" parent=\"p\" top=\"10\" left=\"10\">\n"
                           "<edit name=\"b\" parent=\"q\" top=\"300\" left=\"170\">\n"
                           "<label name=\"lab\" caption=\"x\" top=\"400\" left=\"170\">\n"
                           "<edit name=\"c\" parent=\"lab\" top=\"330\" left=\"170\">\n"
                           "<edit name=\"d\" parent=\"nix\" top=\"360\" left=\"170\">\n"
                           "<panel name=\"q\" top=\"300\" left=\"350\" width=\"100\" height=\"30\" parent=\"q\">\n";
const QByteArray lists = "<x caption=\"a\">\n"
                         "<combobox name=\"c\" dropdownlist=\"1\" newitem1=\"a\" newitem3=\"c\" default=\"z\" top=\"300\" left=\"8\" field=\"F\">\n"
                         "<y caption=\"b\">\n"
                         "<memo name=\"m\" params=\"date\" top=\"330\" left=\"8\" field=\"f\">\n"
                         "<edit name=\"e\" params=\"datum\" top=\"330\" left=\"250\">\n";
const QByteArray crlfComment = "{ Kopf\r\n  zweite Zeile }<edit name=\"a\" top=\"x\" left=\"8\">\r\n"
                               "<edit name=\"b\" top=\"330\" left=\"8\" visible=\"ja\">\r\n";
const QByteArray geometry = "<edit name=\"a\" top=\"300\" left=\"400\" width=\"100\">\n"
                            "<edit name=\"b\" top=\"330\" left=\"8\" taborder=\"1\">\n"
                            "<edit name=\"c\" top=\"335\" left=\"20\" taborder=\"1\">\n"
                            "<edit name=\"d\" top=\"600\" left=\"8\" visible=\"0\">\n";
// Findings whose texts hold umlauts and an "ß", the mask's own (Windows-1252)
// among them; where they are does not depend on the font.
const QByteArray umlautFindings = "<edit name=\"a\" top=\"300\" left=\"8\" width=\"100\" height=\"21\" text=\"\">\n"
                                  "<edit name=\"b\" top=\"300\" left=\"8\" width=\"100\" height=\"21\" text=\"\">\n"
                                  "<edit name=\"c\" top=\"330\" left=\"8\" maxlength=\"zehn\" text=\"\">\n"
                                  "<knopf caption=\"Gr\xF6\xDF" "e\">\n"
                                  "<combobox name=\"l\" top=\"360\" left=\"8\" newitem1=\"a\" newitem3=\"c\" text=\"\">\n"
                                  "<edit name=\"Gr\xF6\xDF" "e\" top=\"390\" left=\"8\">\n";
const QString umlautFindingsPrinted =
    QStringLiteral("%1:2:1: Warnung: das Steuerelement und \"a\" im Hauptfenster \u00fcberdecken einander\n"
                   "%1:3:35: Warnung: Attribut \"maxlength\": \"zehn\" ist keine g\u00fcltige Ganzzahl und wirkt als 0\n"
                   "%1:4:1: Fehler: unbekannter Tag \"knopf\". Er macht kein Steuerelement; seine Attribute wirken auf das "
                   "vorige Steuerelement \"c\" (edit, Zeile 3) und \u00e4ndern es; dort \u00fcbergangen: \"caption\"\n"
                   "%1:5:52: Warnung: Eintrag \"newitem3\" steht nach einer L\u00fccke (newitem2 fehlt) und wird nicht gelesen\n"
                   "%1:6:7: Fehler: ''Gr\u00f6\u00dfe'' ist kein g\u00fcltiger Komponentenname (die Maske endet beim Start "
                   "an diesem Tag)\n"
                   "2 Fehler, 3 Warnungen\n");
} // namespace

class TstChecker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findingsAtTheirPlaces_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::vector<Place>>("expected");
        QTest::newRow("the sample mask") << sampleMask() << std::vector<Place>{};
        QTest::newRow("misspelt attribute, LF")
            << QByteArray("<label caption=\"Name\" top=\"300\" left=\"8\">\n<edit name=\"a\" feild=\"NAME\" top=\"300\" left=\"72\">\n")
            << std::vector<Place>{{2, 16, 'E'}}; // "feild": the value is never stored
        QTest::newRow("comment across lines, CR LF; invalid number and flag")
            << crlfComment << std::vector<Place>{{2, 17, 'W'}, {2, 32, 'W'}, {3, 35, 'W'}};
        QTest::newRow("CR alone; an invalid name")
            << QByteArray("<label caption=\"a\" top=\"300\" left=\"8\">\r<edit name=\"1x\" top=\"330\" left=\"72\">\r"
                          "<edit name=\"y\" top=\"360\" left=\"72\">\r")
            << std::vector<Place>{{2, 7, 'E'}};
        QTest::newRow("names taken: a window's own and an earlier one in other case")
            << QByteArray("<edit name=\"Feld\" top=\"300\" left=\"8\">\n<edit name=\"sb\" top=\"330\" left=\"8\">\n"
                          "<edit name=\"FELD\" top=\"360\" left=\"8\">\n")
            << std::vector<Place>{{2, 7, 'E'}, {3, 7, 'E'}};
        QTest::newRow("parents: later, not windowed, unknown, itself")
            << parents << std::vector<Place>{{3, 16, 'W'}, {5, 16, 'W'}, {6, 16, 'W'}, {7, 62, 'W'}};
        QTest::newRow("items, defaults, params, fields twice, unrecognised tags")
            << lists << std::vector<Place>{{1, 1, 'E'}, {2, 50, 'W'}, {2, 63, 'W'}, {3, 1, 'E'},
                                           {4, 16, 'W'}, {4, 49, 'E'}, {5, 16, 'W'}};
        QTest::newRow("a comment that never ends")
            << QByteArray("<edit name=\"a\" top=\"300\" left=\"8\">\n<edit name=\"b\" { kein Ende\n<edit name=\"c\">\n")
            << std::vector<Place>{{2, 1, 'W'}, {2, 16, 'W'}};
        QTest::newRow("a tag that never ends")
            << QByteArray("<edit name=\"a\" top=\"300\" left=\"8\">\n<edit name=\"b\" top=\"330\"\n")
            << std::vector<Place>{{2, 1, 'W'}};
        QTest::newRow("outside, overlapping, the same taborder")
            << geometry << std::vector<Place>{{1, 1, 'W'}, {3, 1, 'W'}, {3, 36, 'W'}};
        // A value that carries over unseen, typing without a limit.
        QTest::newRow("a list nothing resets; an edit without maxlength")
            << QByteArray("<combobox name=\"s\" dropdownlist=\"1\" newitem1=\"a\" newitem2=\"b\" top=\"300\" left=\"8\" field=\"S\" parenth=\"600\">\n"
                          "<combobox name=\"t\" dropdownlist=\"1\" newitem1=\"\" newitem2=\"b\" top=\"330\" left=\"8\" field=\"T\">\n"
                          "<combobox name=\"u\" dropdownlist=\"1\" newitem1=\"a\" default=\"a\" top=\"360\" left=\"8\" field=\"U\">\n"
                          "<edit name=\"e\" top=\"390\" left=\"8\" field=\"E\">\n"
                          "<edit name=\"f\" top=\"420\" left=\"8\" field=\"F\" maxlength=\"5\">\n"
                          "<combobox name=\"x\" top=\"450\" left=\"8\" field=\"X\">\n")
            << std::vector<Place>{{1, 1, 'W'}, {3, 50, 'W'}, {4, 35, 'W'}};
    }

    // Every finding of the administrator's kit: where, how severe, which code.
    void eachFinding_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::vector<Coded>>("expected");
        const QByteArray label = "<label name=\"l\" caption=\"Sichtung\" top=\"300\" left=\"8\">\n";
        QTest::newRow("misspelt kind, follow-ons folded")
            << label + "<combobx name=\"s\" dropdownlist=\"1\" newitem1=\"a\" field=\"S\" top=\"300\" left=\"72\">\n"
            << std::vector<Coded>{{2, 1, 'E', "unknown-tag"}};
        QTest::newRow("a blank before the kind")
            << label + "< edit name=\"e\" text=\"\">\n" << std::vector<Coded>{{2, 1, 'E', "unknown-tag"}};
        QTest::newRow("unclosed quote, the next attribute closes it")
            << QByteArray("<checkbox name=\"c\" caption=\"abtransportiert top=\"300\" left=\"8\">\n")
            << std::vector<Coded>{{1, 28, 'E', "unclosed-quote"}};
        QTest::newRow("unclosed quote at the end of the tag")
            << QByteArray("<label caption=\"x\" top=\"300\" left=\"8\" hint=\"y>\n")
            << std::vector<Coded>{{1, 44, 'E', "unclosed-quote"}};
        QTest::newRow("UTF-8 with umlauts")
            << QByteArray("<label caption=\"Anh\xC3\xA4ngekarte\" top=\"300\" left=\"8\">\n")
            << std::vector<Coded>{{1, 20, 'E', "encoding-utf8"}};
        QTest::newRow("UTF-8 only in a comment")
            << QByteArray("{ Gr\xC3\xBC\xC3\x9F" "e }<label caption=\"x\" top=\"300\" left=\"8\">\n")
            << std::vector<Coded>{{1, 5, 'W', "encoding-utf8"}};
        QTest::newRow("a byte order mark")
            << QByteArray("\xEF\xBB\xBF<label caption=\"x\" top=\"300\" left=\"8\">\n")
            << std::vector<Coded>{{1, 1, 'W', "encoding-bom"}};
        QTest::newRow("Windows-1252 umlauts are right")
            << QByteArray("<label caption=\"Anh\xE4ngekarte\" top=\"300\" left=\"8\">\n") << std::vector<Coded>{};
        QTest::newRow("the window's keys, any case; && is no key")
            << QByteArray("<label caption=\"&Sichtung\" top=\"300\" left=\"8\">\n"
                          "<checkbox name=\"c\" caption=\"&neu\" top=\"320\" left=\"8\" field=\"C\">\n"
                          "<button caption=\"A&&V\" top=\"340\" left=\"8\">\n")
            << std::vector<Coded>{{1, 8, 'E', "mnemonic-window-key"}, {2, 20, 'E', "mnemonic-window-key"}};
        QTest::newRow("one key twice")
            << QByteArray("<label caption=\"&Befund\" top=\"300\" left=\"8\">\n<label caption=\"&bemerkung\" top=\"320\" left=\"8\">\n")
            << std::vector<Coded>{{2, 8, 'W', "mnemonic-twice"}};
        QTest::newRow("fields that show their names")
            << QByteArray("<edit name=\"e\" top=\"300\" left=\"8\" field=\"E\" maxlength=\"5\">\n"
                          "<memo name=\"m\" top=\"330\" left=\"8\" field=\"M\">\n"
                          "<combobox name=\"c\" top=\"300\" left=\"250\" field=\"C\">\n"
                          "<edit name=\"f\" top=\"360\" left=\"250\" field=\"F\" maxlength=\"5\" info=\"\">\n"
                          "<combobox name=\"d\" top=\"330\" left=\"250\" dropdownlist=\"1\" newitem1=\"\" field=\"D\">\n")
            << std::vector<Coded>{{1, 1, 'W', "shows-name"}, {2, 1, 'W', "shows-name"}, {3, 1, 'W', "shows-name"}};
        QTest::newRow("a list's default only after the first reset; text or required mends it")
            << QByteArray("<combobox name=\"s\" dropdownlist=\"1\" newitem1=\"a\" default=\"a\" field=\"S\" top=\"300\" left=\"8\">\n"
                          "<combobox name=\"t\" dropdownlist=\"1\" newitem1=\"a\" default=\"a\" field=\"T\" required=\"1\" top=\"330\" left=\"8\">\n"
                          "<combobox name=\"u\" dropdownlist=\"1\" newitem1=\"a\" newitem2=\"b\" default=\"a\" text=\"a\" field=\"U\" top=\"360\" left=\"8\">\n"
                          "<combobox name=\"v\" dropdownlist=\"1\" newitem1=\"a\" newitem2=\"b\" default=\"a\" text=\"b\" field=\"V\" top=\"390\" left=\"8\">\n")
            << std::vector<Coded>{{1, 50, 'W', "list-default-not-start"}, {4, 63, 'W', "list-default-not-start"}};
        QTest::newRow("bound fields without a usable column")
            << QByteArray("<edit name=\"e\" text=\"\" default=\"x\" top=\"300\" left=\"8\">\n"
                          "<checkbox name=\"c\" field=\"\" top=\"330\" left=\"8\">\n"
                          "<edit name=\"r\" text=\"\" required=\"1\" top=\"360\" left=\"8\">\n")
            << std::vector<Coded>{{1, 1, 'W', "field-missing"}, {2, 20, 'E', "field-empty"}, {3, 1, 'W', "field-missing"}};
        QTest::newRow("nothing for the window: all comment")
            << QByteArray("{ nur ein Kommentar }\n") << std::vector<Coded>{{1, 1, 'E', "mask-empty"}};
        QTest::newRow("a comment left open at the top")
            << QByteArray("{ offen\n<edit name=\"e\" field=\"NAME\" maxlength=\"9\" top=\"300\" left=\"8\">\n")
            << std::vector<Coded>{{1, 1, 'W', "unclosed-comment"}, {1, 1, 'E', "mask-empty"}};
        QTest::newRow("a field that stores nothing: misspelt, without a name")
            << QByteArray("<edit name=\"e\" text=\"\" feild=\"NAME\" maxlength=\"9\" top=\"300\" left=\"8\">\n"
                          "<edit field=\"VORNAME\" maxlength=\"9\" top=\"330\" left=\"8\">\n")
            << std::vector<Coded>{{1, 24, 'E', "field-misspelled"}, {2, 7, 'E', "field-without-name"}};
        QTest::newRow("unique on a field that stores nothing; on a bound one it is fine")
            << QByteArray("<edit name=\"k\" text=\"\" unique=\"1\" top=\"300\" left=\"8\">\n"
                          "<edit name=\"n\" text=\"\" unique=\"1\" field=\"NR\" maxlength=\"9\" top=\"330\" left=\"8\">\n")
            << std::vector<Coded>{{1, 24, 'W', "unique-unbound"}};
        QTest::newRow("an attribute twice: the first counts")
            << QByteArray("<label caption=\"x\" top=\"300\" left=\"8\" TOP=\"10\">\n")
            << std::vector<Coded>{{1, 39, 'W', "attribute-twice"}};
    }
    void eachFinding()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::vector<Coded>, expected);
        const mask::MaskSource src(text.toStdString());
        const auto found = check(src);
        QVERIFY2(coded(src, found) == expected, qPrintable(describe(src, found)));
    }

    // What the messages above claim the builder does.
    void findingsSayWhatTheBuilderDoes()
    {
        RecordingDialogs dialogs;
        AppDir d1, d2, d3;
        d1.writeMask("<checkbox name=\"c\" caption=\"abtransportiert top=\"300\" left=\"8\" TOP=\"10\">\n"
                     "<edit name=\"pverletzungen\" top=\"330\" left=\"8\" maxlength=\"5\">\n");
        Tmain w(d1.path());
        auto *c = qobject_cast<QCheckBox *>(w.components().find("c"));
        QCOMPARE(c->text(), QStringLiteral("abtransportiert top="));
        QCOMPARE(c->y(), 300); // the first "top" counts
        QCOMPARE(qobject_cast<QLineEdit *>(w.components().find("pverletzungen"))->text(), QStringLiteral("pverl"));

        d2.writeMask("<combobox name=\"s\" dropdownlist=\"1\" newitem1=\"a\" default=\"a\" field=\"S\" top=\"300\" left=\"8\">\n");
        Tmain w2(d2.path());
        auto *s = qobject_cast<QComboBox *>(w2.components().find("s"));
        QCOMPARE(s->currentText(), QString()); // at start: no choice
        mask::clearmask(w2, w2.maskTables.masknames, w2.maskTables.maskdefaults);
        QCOMPARE(s->currentText(), QStringLiteral("a")); // the default from the first reset on
        // A list's "text" chooses its item at start (one that is no item chooses none).
        d3.writeMask("<combobox name=\"s\" dropdownlist=\"1\" newitem1=\"a\" newitem2=\"b\" default=\"a\" text=\"b\" "
                     "top=\"300\" left=\"8\">\n"
                     "<combobox name=\"t\" dropdownlist=\"1\" newitem1=\"a\" text=\"A\" top=\"330\" left=\"8\">\n");
        Tmain w3(d3.path());
        QCOMPARE(qobject_cast<QComboBox *>(w3.components().find("s"))->currentText(), QStringLiteral("b"));
        QCOMPARE(qobject_cast<QComboBox *>(w3.components().find("t"))->currentIndex(), -1);

        // The keys the checker keeps free are the window's own.
        for (const char *name : {"connect_button", "pat_save_button", "patneu"}) {
            auto *b = qobject_cast<QAbstractButton *>(w.components().find(name));
            QVERIFY(b);
            const auto k = mask::mnemonic(ui::fromQ(b->text()));
            QVERIFY(k && mask::windowkeys().find(*k) != std::string_view::npos);
        }
        QCOMPARE(mask::windowkeys().size(), std::size_t(3));
    }

    // Every attribute the builder asks for is in the table and in the reference.
    void theReferenceHasEveryAttributeTheBuilderReads()
    {
        static std::set<std::string> asked;
        asked.clear();
        mask::setlookupprobe([](std::string_view name) { asked.insert(util::foldedAscii(name)); });
        RecordingDialogs dialogs;
        AppDir dir;
        QByteArray all = sampleMask();
        for (const mask::KindInfo &k : mask::kindinfos())
            all += "<" + QByteArray(k.word.data(), qsizetype(k.word.size())) + " top=\"300\">\n";
        dir.writeMask(all);
        { Tmain w(dir.path()); }
        mask::setlookupprobe(nullptr);
        QFile f(QStringLiteral(ROZ_SOURCE_DIR "/docs/mask-reference.md"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray reference = f.readAll();
        QVERIFY(asked.size() > 25);
        for (const std::string &name : asked) {
            const std::string entry = name.starts_with("newitem") ? "newitem" : name;
            QVERIFY2(mask::attributeinfo(name), name.c_str());
            QVERIFY2(reference.contains("| " + QByteArray::fromStdString(entry)), name.c_str());
        }
    }

    void json()
    {
        AppDir dir;
        dir.writeMask("<label caption=\"&Sichtung\" top=\"300\" left=\"8\">\n<knopf caption=\"x\">\n");
        QProcess p;
        p.start(QStringLiteral(ROZ_CLIENT_PATH), {QStringLiteral("--check-mask"), dir.file(QStringLiteral("maske.txt")),
                                                  QStringLiteral("--format=json")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        const QJsonArray findings = doc.value(QStringLiteral("findings")).toArray();
        QCOMPARE(findings.size(), 2);
        const QJsonObject first = findings[0].toObject();
        QCOMPARE(first.value(QStringLiteral("line")).toInt(), 1);
        QCOMPARE(first.value(QStringLiteral("column")).toInt(), 8);
        QCOMPARE(first.value(QStringLiteral("severity")).toString(), QStringLiteral("error"));
        QCOMPARE(first.value(QStringLiteral("code")).toString(), QStringLiteral("mnemonic-window-key"));
        QVERIFY(first.value(QStringLiteral("message")).toString().startsWith(QStringLiteral("Tastenk\u00fcrzel Alt+S")));
        QCOMPARE(first.value(QStringLiteral("file")).toString(), dir.file(QStringLiteral("maske.txt")));
        QCOMPARE(findings[1].toObject().value(QStringLiteral("code")).toString(), QStringLiteral("unknown-tag"));
        QCOMPARE(doc.value(QStringLiteral("errors")).toInt(), 2);
    }

    // A column is a plain SQL name or the mask is refused at the save; the
    // builder itself builds it all the same.
    void fieldsThatAreNoPlainNames_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << QByteArray("NAME_2$") << false;
        QTest::newRow("lower case") << QByteArray("name") << false;
        QTest::newRow("an entity for quotes") << QByteArray("&quot;NAME&quot;") << true;
        QTest::newRow("a quote") << QByteArray("NA'ME") << true;
        QTest::newRow("a blank") << QByteArray("NA ME") << true;
        QTest::newRow("a subquery") << QByteArray("X=(SELECT 1 FROM RDB$DATABASE), NAME") << true;
        QTest::newRow("a condition and a comment") << QByteArray("NAME = 'x' WHERE ID = ? OR 1 = 1 --") << true;
        QTest::newRow("a comment") << QByteArray("NAME/*x*/") << true;
        QTest::newRow("a digit first") << QByteArray("1NAME") << true;
        QTest::newRow("an umlaut") << QByteArray("GR\xd6SSE") << true;
    }
    void fieldsThatAreNoPlainNames()
    {
        QFETCH(QByteArray, field);
        QFETCH(bool, refused);
        const QByteArray text = "<edit name=\"e\" field=\"" + field + "\" maxlength=\"5\" top=\"300\" left=\"8\">\n";
        const mask::MaskSource src(text.toStdString());
        const auto found = withoutShownNames(check(src));
        const std::vector<Place> expected = refused ? std::vector<Place>{{1, 16, 'E'}} : std::vector<Place>{};
        QVERIFY2(places(src, found) == expected, qPrintable(describe(src, found)));
        if (refused)
            QVERIFY2(describe(src, found).contains(QStringLiteral("kein einfacher Spaltenname")), qPrintable(describe(src, found)));
    }
    void findingsAtTheirPlaces()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::vector<Place>, expected);
        const mask::MaskSource src(text.toStdString());
        const auto found = withoutShownNames(check(src));
        QVERIFY2(places(src, found) == expected, qPrintable(describe(src, found)));
    }

    // The first error is exactly the tag at which the builder stops at start,
    // with the message the window shows; without errors the builder reads every tag.
    void agreesWithTheBuilder_data() { findingsAtTheirPlaces_data(); }
    void agreesWithTheBuilder()
    {
        QFETCH(QByteArray, text);
        const mask::MaskSource src(text.toStdString());
        const auto found = check(src);
        const std::size_t tags = mask::readtags(src).size();

        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask(text);
        Tmain w(dir.path());
        // Only a refused name stops the builder (a column that is no plain name stops the save).
        const auto firstError = std::find_if(found.begin(), found.end(),
                                             [](const auto &f) { return f.code == "name-refused"; });
        if (firstError == found.end()) {
            QCOMPARE(w.maskTables.masknames.size(), tags);
            QCOMPARE(dialogs.errors, QStringList{});
        } else {
            QCOMPARE(w.maskTables.masknames.size(), firstError->tag + 1);
            QCOMPARE(dialogs.errors.size(), 1);
            const std::string said = firstError->text.substr(0, firstError->text.find(" (die Maske endet"));
            QCOMPARE(dialogs.errors[0], ui::toQ(ui::errorText(said)));
        }
    }

    // What each warning says happens is what the builder does.
    void warningsSayWhatTheBuilderDoes()
    {
        RecordingDialogs dialogs;
        auto build = [](AppDir &dir, const QByteArray &text) {
            dir.writeMask(text);
            return std::make_unique<Tmain>(dir.path());
        };
        AppDir d1, d2, d3, d4;
        auto w = build(d1, parents);
        for (const char *name : {"b", "c", "d", "q"}) // "stays in the main window"
            QCOMPARE(static_cast<QWidget *>(w->components().find(name))->parentWidget(), static_cast<QWidget *>(w.get()));
        QCOMPARE(static_cast<QWidget *>(w->components().find("a"))->parentWidget(),
                 static_cast<QWidget *>(w->components().find("p")));

        w = build(d2, crlfComment);
        QCOMPARE(static_cast<QWidget *>(w->components().find("a"))->y(), 0); // "acts as 0"
        QVERIFY(!static_cast<QWidget *>(w->components().find("b"))->isVisibleTo(w.get())); // "ja" acts as "0"

        w = build(d3, lists);
        auto *combo = qobject_cast<QComboBox *>(w->components().find("c"));
        QCOMPARE(combo->count(), 1); // "newitem3" after the gap is not read
        combo->setCurrentIndex(-1);
        mask::clearmask(*w, w->maskTables.masknames, w->maskTables.maskdefaults);
        QCOMPARE(combo->currentIndex(), -1); // the default that is no item leaves the selection
        auto *e = qobject_cast<ui::JvEdit *>(w->components().find("e"));
        e->setText(QStringLiteral("1.3.90"));
        mask::editExit(e);
        QCOMPARE(e->text(), QStringLiteral("1.3.90")); // "datum" is not "date": no date handling

        w = build(d4, geometry);
        auto *b = static_cast<QWidget *>(w->components().find("b"));
        auto *c = static_cast<QWidget *>(w->components().find("c"));
        QVERIFY(b->geometry().intersects(c->geometry()));
        QVERIFY(!w->rect().contains(static_cast<QWidget *>(w->components().find("a"))->geometry()));
        QVERIFY(ui::tabOrder(c) < ui::tabOrder(b)); // equal "taborder": the later tag takes the place
    }

    void theLineFormatAndCount()
    {
        const mask::MaskSource src(crlfComment.toStdString());
        const QString text = describe(src, withoutShownNames(check(src)));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[1].startsWith(QStringLiteral("mask:2:32: Warnung: Attribut \"top\": \"x\" ist keine g\u00fcltige Ganzzahl und wirkt als 0")), qPrintable(text));
        QCOMPARE(lines.last(), QStringLiteral("0 Fehler, 3 Warnungen"));
        const mask::MaskSource typo(std::string("<edit name=\"a\" feild=\"X\" top=\"300\">"));
        QVERIFY(describe(typo, check(typo)).contains(QStringLiteral("meinten Sie \"field\"?")));
    }

    void againstTheDatabase()
    {
        REQUIRE_CLIENT_LIBRARY();
        DemoDb db;
        {
            auto c = db.connect();
            c->execute("ALTER TABLE PATIENTEN ADD ALTER_JAHRE INTEGER");
        }
        const QByteArray text = "<edit name=\"a\" field=\"NAME\" maxlength=\"100\" top=\"300\" left=\"8\" text=\"\">\n"  // 80 < 100
                                "<edit name=\"b\" field=\"alter_jahre\" top=\"330\" left=\"8\" text=\"\">\n"                 // INTEGER
                                "<edit name=\"c\" field=\"VORNMAE\" top=\"360\" left=\"8\" text=\"\">\n"                     // missing
                                "<edit name=\"d\" field=\"BEMERKUNG\" maxlength=\"1000\" top=\"390\" left=\"8\" text=\"\">\n" // fits
                                "<memo name=\"m\" field=\"VERLETZUNGEN\" top=\"300\" left=\"250\" text=\"\">\n"               // BLOB text
                                "<edit name=\"e\" field=\"VORNAME\" top=\"390\" left=\"250\" text=\"\">\n";                // no maxlength
        const mask::MaskSource src(text.toStdString());
        auto c = db.connect();
        std::vector<std::string> notes;
        const auto found = app::checkdatabase(src, mask::readtags(src), *c, notes);
        // A value longer than its column, a column that takes no text, one that is
        // not there: every save fails, errors; an edit without maxlength warns.
        QVERIFY2(places(src, found) == (std::vector<Place>{{1, 16, 'E'}, {2, 16, 'E'}, {3, 16, 'E'}, {6, 16, 'W'}}),
                 qPrintable(describe(src, found)));
        QVERIFY(describe(src, found).contains(QStringLiteral("fasst 80 Zeichen, das Feld erlaubt 100")));
        QVERIFY(describe(src, found).contains(QStringLiteral("vom Typ INTEGER")));
        QVERIFY2(describe(src, found).contains(QStringLiteral("keine Spalte \"VORNMAE\" (meinten Sie \"VORNAME\"?)")),
                 qPrintable(describe(src, found)));
        // What the fields may bind to: the list's columns, and the patients' with type and length.
        QCOMPARE(notes.size(), size_t(2));
        QVERIFY(QString::fromStdString(notes[0]).contains(QStringLiteral("EINSATZNUMMER")));
        QVERIFY2(QString::fromStdString(notes[1]).contains(QStringLiteral("NAME (VARCHAR(80))")) &&
                     QString::fromStdString(notes[1]).contains(QStringLiteral("ALTER_JAHRE (INTEGER)")),
                 notes[1].c_str());

        // Through the command line, the account from the environment.
        c.reset();
        AppDir dir;
        dir.writeMask(text);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        if (!db.password.empty())
            env.insert(QStringLiteral("ISC_PASSWORD"), QString::fromStdString(db.password));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ROZ_CLIENT_PATH), {QStringLiteral("--check-mask"), dir.file(QStringLiteral("maske.txt")),
                                                  QStringLiteral("--database"), QString::fromStdString(db.connection())});
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(out.contains(QStringLiteral(":3:16: Fehler: PATIENTEN hat keine Spalte \"VORNMAE\"")), qPrintable(out));
        // The two edits without "maxlength" whose columns are not text ("b", "c")
        // keep the text rule's warning; "e"'s is said once, with its column's length.
        QVERIFY2(out.contains(QStringLiteral("3 Fehler, 3 Warnungen")), qPrintable(out));
        QCOMPARE(out.count(QStringLiteral("ohne \"maxlength\"")), 2);
        QCOMPARE(out.count(QStringLiteral("kein \"maxlength\"")), 1);

        // A database that cannot be attached: its own error, status 2.
        p.start(QStringLiteral(ROZ_CLIENT_PATH), {QStringLiteral("--check-mask"), dir.file(QStringLiteral("maske.txt")),
                                                  QStringLiteral("--database"), dir.file(QStringLiteral("nix.fdb"))});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).startsWith(QStringLiteral("SQL Error: ")));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("rozuzerodavazavo 1.1.0\n") << QString();
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("Aufruf: rozuzerodavazavo") << QString();
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << 2 << QString() << QStringLiteral("Unbekannte Option: frobnicate");
        QTest::newRow("Qt's own options are Qt's") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("--version")}
                                                   << 0 << QStringLiteral("rozuzerodavazavo 1.1.0\n") << QString();
        QTest::newRow("Qt's option spelt with = where Qt would leave it over") << QStringList{QStringLiteral("-platform=offscreen")}
                                                                        << 2 << QString() << QStringLiteral("Unbekannte Option: -platform=offscreen");
        QTest::newRow("Qt's option spelt with = where Qt reads it") << QStringList{QStringLiteral("-style=Fusion"), QStringLiteral("--version")}
                                                                    << 0 << QStringLiteral("rozuzerodavazavo 1.1.0\n") << QString();
        QTest::newRow("an option's value that looks like one") << QStringList{QStringLiteral("--check-mask"), QStringLiteral("/nonexistent/maske.txt"), QStringLiteral("--database"), QStringLiteral("-platform=x")}
                                                               << 2 << QString() << QStringLiteral("Datei ") + QDir::toNativeSeparators(QStringLiteral("/nonexistent/maske.txt")) + QStringLiteral(" kann nicht ge\u00f6ffnet werden");
        QTest::newRow("preview with a database") << QStringList{QStringLiteral("--preview-mask"), QStringLiteral("x"), QStringLiteral("--database"), QStringLiteral("y")}
                                                 << 2 << QString() << QStringLiteral("--database geh\u00f6rt zu --check-mask");
        QTest::newRow("a format neither text nor json") << QStringList{QStringLiteral("--check-mask"), QStringLiteral("x"), QStringLiteral("--format=xml")}
                                                         << 2 << QString() << QStringLiteral("--format kennt text und json, nicht: xml");
        QTest::newRow("a format for a tool that has none") << QStringList{QStringLiteral("--journal"), QStringLiteral("--format"), QStringLiteral("json")}
                                                            << 2 << QString() << QStringLiteral("--format geh\u00f6rt zu --check-mask oder --diagnose");
        QTest::newRow("strict without a check") << QStringList{QStringLiteral("--diagnose"), QStringLiteral("--strict")}
                                                << 2 << QString() << QStringLiteral("--strict geh\u00f6rt zu --check-mask");
        QTest::newRow("file that cannot be read") << QStringList{QStringLiteral("--check-mask"), QStringLiteral("/nonexistent/maske.txt")}
                                                  << 2 << QString()
                                                  << QStringLiteral("Datei ") + QDir::toNativeSeparators(QStringLiteral("/nonexistent/maske.txt")) +
                                                         QStringLiteral(" kann nicht ge\u00f6ffnet werden");
        // The sample is clean, strict or not.
        QTest::newRow("the sample mask") << QStringList{QStringLiteral("--check-mask"), QStringLiteral(ROZ_SOURCE_DIR "/data/maske.txt")}
                                         << 0 << QStringLiteral("0 Fehler, 0 Warnungen\n") << QString();
        QTest::newRow("the sample mask, strict") << QStringList{QStringLiteral("--check-mask"), QStringLiteral(ROZ_SOURCE_DIR "/data/maske.txt"), QStringLiteral("--strict")}
                                                 << 0 << QStringLiteral("0 Fehler, 0 Warnungen\n") << QString();
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the tools need no display of their own
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ROZ_CLIENT_PATH), args);
        QVERIFY(p.waitForFinished(30000));
        // Windows ends the lines of a program's text output with CR LF.
        const QString gotOut = QString::fromUtf8(p.readAllStandardOutput()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QString gotErr = QString::fromUtf8(p.readAllStandardError()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(p.exitCode(), status);
        QVERIFY2(gotOut.startsWith(out), qPrintable(gotOut));
        QVERIFY2(gotErr.contains(err), qPrintable(gotErr));
    }

    // What a script reads from the tools: UTF-8 in a pipe and in a file, on
    // every system, with the file's name as it was given, whatever its letters
    // (one beyond Windows-1252 too). A Windows console gets letters instead
    // (tests/windows/console-under-wine).
    void textForAPipeOrAFile_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("maskThere");
        QTest::addColumn<bool>("toFile");
        const QString umlaut = QStringLiteral("Eins\u00e4tze");
        const QString beyond1252 = QStringLiteral("Eins\u00e4tze \u0141\u00f3d\u017a");
        QTest::newRow("findings to a pipe") << umlaut << true << false;
        QTest::newRow("findings to a file") << umlaut << true << true;
        QTest::newRow("findings, a folder beyond Windows-1252") << beyond1252 << true << false;
        QTest::newRow("a file that cannot be opened, to a pipe") << umlaut << false << false;
        QTest::newRow("a file that cannot be opened, to a file") << beyond1252 << false << true;
    }
    void textForAPipeOrAFile()
    {
        QFETCH(QString, folder);
        QFETCH(bool, maskThere);
        QFETCH(bool, toFile);
        AppDir dir;
        QVERIFY(QDir(dir.path()).mkdir(folder));
        const QString mask = dir.file(folder + QStringLiteral("/maske.txt"));
        if (maskThere)
            dir.write(folder + QStringLiteral("/maske.txt"), umlautFindings);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        if (toFile) {
            p.setStandardOutputFile(dir.file(QStringLiteral("out.txt")));
            p.setStandardErrorFile(dir.file(QStringLiteral("err.txt")));
        }
        p.start(QStringLiteral(ROZ_CLIENT_PATH), {QStringLiteral("--check-mask"), mask});
        QVERIFY(p.waitForFinished(30000));
        const auto text = [&](const QString &file, QProcess::ProcessChannel channel) {
            QByteArray bytes;
            if (QFile f(dir.file(file)); toFile) {
                bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            } else {
                p.setReadChannel(channel);
                bytes = p.readAll();
            }
            return bytes.replace("\r\n", "\n"); // Windows' line end in a text file
        };
        const QByteArray out = text(QStringLiteral("out.txt"), QProcess::StandardOutput);
        const QByteArray err = text(QStringLiteral("err.txt"), QProcess::StandardError);
        if (maskThere) {
            QCOMPARE(p.exitCode(), 1);
            QCOMPARE(out, umlautFindingsPrinted.arg(mask).toUtf8());
        } else {
            QCOMPARE(p.exitCode(), 2);
            QCOMPARE(out, QByteArray());
            QCOMPARE(err, (QStringLiteral("Datei ") + QDir::toNativeSeparators(mask) +
                           QStringLiteral(" kann nicht ge\u00f6ffnet werden\n")).toUtf8());
        }
    }

    void preview()
    {
        AppDir dir;
        dir.write(QStringLiteral("leer.txt"), {});
        dir.write(QStringLiteral("fehler.txt"), "<edit name=\"a\" top=\"300\" left=\"8\">\n<label name=\"sb\" top=\"330\">\n");
        auto run = [&](const QString &mask, const QString &png) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("DISPLAY"));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(ROZ_CLIENT_PATH), {QStringLiteral("--preview-mask"), mask, QStringLiteral("--output"), png});
            p.waitForFinished(30000);
            return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
        };
        const auto sample = run(QStringLiteral(ROZ_SOURCE_DIR "/data/maske.txt"), dir.file(QStringLiteral("sample.png")));
        const auto empty = run(dir.file(QStringLiteral("leer.txt")), dir.file(QStringLiteral("leer.png")));
        QCOMPARE(sample.first, 0);
        QCOMPARE(empty.first, 0);
        const QImage a(dir.file(QStringLiteral("sample.png"))), b(dir.file(QStringLiteral("leer.png")));
        QCOMPARE(a.width(), 467);
        QVERIFY2(a.height() > 526 && a.height() <= 556, qPrintable(QString::number(a.height()))); // "parenth" 556, outer
        QCOMPARE(b.size(), QSize(467, 459));
        QVERIFY(a.copy(0, 0, 467, 459) != b);

        const auto refused = run(dir.file(QStringLiteral("fehler.txt")), dir.file(QStringLiteral("fehler.png")));
        QCOMPARE(refused.first, 0);
        QVERIFY2(refused.second.contains(QStringLiteral("fehler.txt:2:8: Fehler: Komponente mit der Bezeichnung sb existiert bereits")),
                 qPrintable(refused.second));
        QVERIFY(QImage(dir.file(QStringLiteral("fehler.png"))).size() == QSize(467, 459));
    }
};

QTEST_MAIN(TstChecker)
#include "tst_checker.moc"
