// The mask checker's rules: every problem at its line and column, the same
// reading and rules as the builder (checked against the builder on a real
// window). The tool itself: tst_checkertool.
#include "checkerfixture.h"
#include "mask/focus.h"
#include "mask/reference.h"
#include "mask/tables.h"
#include "ui/placement.h"
#include "ui/widgets.h"
#include "util/ascii.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <set>

namespace {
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

};

QTEST_MAIN(TstChecker)
#include "tst_checker.moc"
