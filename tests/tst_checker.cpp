// The mask checker's rules: every problem at its line and column, the same
// reading and rules as the builder (checked against the builder on a real
// window). The tool itself: tst_checkertool.
#include "checkerfixture.h"
#include "mask/fieldvalues.h"
#include "mask/focus.h"
#include "mask/reference.h"
#include "mask/tables.h"
#include "ui/placement.h"
#include "ui/widgets.h"
#include "util/ascii.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <set>

namespace {
// Used twice: for the findings' places and, in warningsSayWhatTheBuilderDoes, for the parents the
// window really gives. "a" is the one good case, since its panel stands before it. "q" is named by
// "b" before its own tag comes, and at the end names itself.
const QByteArray parents = "<panel name=\"p\" top=\"300\" left=\"8\" width=\"150\" height=\"100\">\n"
                           "<edit name=\"a\" parent=\"p\" top=\"10\" left=\"10\">\n"
                           "<edit name=\"b\" parent=\"q\" top=\"300\" left=\"170\">\n"
                           "<label name=\"lab\" caption=\"x\" top=\"400\" left=\"170\">\n"
                           "<edit name=\"c\" parent=\"lab\" top=\"330\" left=\"170\">\n"
                           "<edit name=\"d\" parent=\"nix\" top=\"360\" left=\"170\">\n"
                           "<panel name=\"q\" top=\"300\" left=\"350\" width=\"100\" height=\"30\" parent=\"q\">\n";
// The item numbers jump from 1 to 3, the default "z" is no item, and "F" and "f" are one column
// because case does not count. warningsSayWhatTheBuilderDoes builds the same text, so a change
// here has to suit both tests.
const QByteArray lists = "<x caption=\"a\">\n"
                         "<combobox name=\"c\" dropdownlist=\"1\" newitem1=\"a\" newitem3=\"c\" default=\"z\" top=\"300\" left=\"8\" field=\"F\">\n"
                         "<y caption=\"b\">\n"
                         "<memo name=\"m\" params=\"date\" top=\"330\" left=\"8\" field=\"f\">\n"
                         "<edit name=\"e\" params=\"datum\" top=\"330\" left=\"250\">\n";
const QByteArray crlfComment = "{ Kopf\r\n  zweite Zeile }<edit name=\"a\" top=\"x\" left=\"8\">\r\n"
                               "<edit name=\"b\" top=\"330\" left=\"8\" visible=\"ja\">\r\n";
// "a" reaches from 400 to 500 and so past the window's right edge; "b" and "c" overlap and ask for
// the same place in the Tab order. "d" lies far below but is invisible, so it has no finding.
const QByteArray geometry = "<edit name=\"a\" top=\"300\" left=\"400\" width=\"100\">\n"
                            "<edit name=\"b\" top=\"330\" left=\"8\" taborder=\"1\">\n"
                            "<edit name=\"c\" top=\"335\" left=\"20\" taborder=\"1\">\n"
                            "<edit name=\"d\" top=\"600\" left=\"8\" visible=\"0\">\n";
} // namespace

// Holds the mask checker to two things: that it reports each problem at the right place, and that
// what it reports is true of the window. The table tests turn a text into a MaskSource, run check
// on it and compare the whole list of findings. The others write a text into an AppDir, build a
// Tmain from it and look at the controls. Several texts and rows serve both kinds, so changing a
// rule usually means changing the finding and the window test together.
class TstChecker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findingsAtTheirPlaces_data()
    {
        QTest::addColumn<QByteArray>("text");
        // A Place is line, column and severity, E for an error and W for a warning. Lines and
        // columns count from 1, in the file as written.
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
        // "sb" belongs to the window itself, and "FELD" is the same name as "Feld" because case
        // does not count. Both are reported at the later tag's name; the first "Feld" keeps it.
        QTest::newRow("names taken: a window's own and an earlier one in other case")
            << QByteArray("<edit name=\"Feld\" top=\"300\" left=\"8\">\n<edit name=\"sb\" top=\"330\" left=\"8\">\n"
                          "<edit name=\"FELD\" top=\"360\" left=\"8\">\n")
            << std::vector<Place>{{2, 7, 'E'}, {3, 7, 'E'}};
        QTest::newRow("parents: later, not windowed, unknown, itself")
            << parents << std::vector<Place>{{3, 16, 'W'}, {5, 16, 'W'}, {6, 16, 'W'}, {7, 62, 'W'}};
        QTest::newRow("items, defaults, params, fields twice, unrecognised tags")
            << lists << std::vector<Place>{{1, 1, 'E'}, {2, 50, 'W'}, {2, 63, 'W'}, {3, 1, 'E'},
                                           {4, 16, 'W'}, {4, 49, 'E'}, {5, 16, 'W'}};
        // The open comment swallows the rest of the file, the ">" of its own tag included. That
        // gives two findings, one at the tag and one at the brace, and none for "c", which is
        // never read as a tag.
        QTest::newRow("a comment that never ends")
            << QByteArray("<edit name=\"a\" top=\"300\" left=\"8\">\n<edit name=\"b\" { kein Ende\n<edit name=\"c\">\n")
            << std::vector<Place>{{2, 1, 'W'}, {2, 16, 'W'}};
        // Reported where the tag opens, since there is no place where it ends.
        QTest::newRow("a tag that never ends")
            << QByteArray("<edit name=\"a\" top=\"300\" left=\"8\">\n<edit name=\"b\" top=\"330\"\n")
            << std::vector<Place>{{2, 1, 'W'}};
        // The later "c" takes place 1: Tab goes from "c" left to "b".
        QTest::newRow("outside, overlapping, the same taborder")
            << geometry << std::vector<Place>{{1, 1, 'W'}, {2, 1, 'W'}, {3, 1, 'W'}, {3, 36, 'W'}};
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
        // Coded adds the finding's code to the place. These rows also keep the findings about
        // fields that show their names, which the place test filters out, so fields here need a
        // text or an info unless that is what the row is about.
        QTest::addColumn<std::vector<Coded>>("expected");
        const QByteArray label = "<label name=\"l\" caption=\"Sichtung\" top=\"300\" left=\"8\">\n";
        // Once the kind is unknown, nothing is said about the list, its items or its column: one
        // mistake, one finding.
        QTest::newRow("misspelt kind, follow-ons folded")
            << label + "<combobx name=\"s\" dropdownlist=\"1\" newitem1=\"a\" field=\"S\" top=\"300\" left=\"72\">\n"
            << std::vector<Coded>{{2, 1, 'E', "unknown-tag"}};
        QTest::newRow("a blank before the kind")
            << label + "< edit name=\"e\" text=\"\">\n" << std::vector<Coded>{{2, 1, 'E', "unknown-tag"}};
        // The value runs on to the quote that was meant to open the value of "top". The place is
        // the quote that opened it, at column 28, not the attribute at column 20.
        QTest::newRow("unclosed quote, the next attribute closes it")
            << QByteArray("<checkbox name=\"c\" caption=\"abtransportiert top=\"300\" left=\"8\">\n")
            << std::vector<Coded>{{1, 28, 'E', "unclosed-quote"}};
        // No further quote follows, so the value takes in the ">" as well. Again the opening quote
        // is the place.
        QTest::newRow("unclosed quote at the end of the tag")
            << QByteArray("<label caption=\"x\" top=\"300\" left=\"8\" hint=\"y>\n")
            << std::vector<Coded>{{1, 44, 'E', "unclosed-quote"}};
        // Column 20 is the first of the two bytes that make up the one letter. It is an error here
        // because the clerk would see it; in a comment, as in the next row, it is only a warning.
        QTest::newRow("UTF-8 with umlauts")
            << QByteArray("<label caption=\"Anh\xC3\xA4ngekarte\" top=\"300\" left=\"8\">\n")
            << std::vector<Coded>{{1, 20, 'E', "encoding-utf8"}};
        // The literal is split before the "e" because that is a hex digit too and would otherwise
        // belong to the escape before it.
        QTest::newRow("UTF-8 only in a comment")
            << QByteArray("{ Gr\xC3\xBC\xC3\x9F" "e }<label caption=\"x\" top=\"300\" left=\"8\">\n")
            << std::vector<Coded>{{1, 5, 'W', "encoding-utf8"}};
        QTest::newRow("a byte order mark")
            << QByteArray("\xEF\xBB\xBF<label caption=\"x\" top=\"300\" left=\"8\">\n")
            << std::vector<Coded>{{1, 1, 'W', "encoding-bom"}};
        // The same letter as a single byte, as the mask files are meant to have it.
        QTest::newRow("Windows-1252 umlauts are right")
            << QByteArray("<label caption=\"Anh\xE4ngekarte\" top=\"300\" left=\"8\">\n") << std::vector<Coded>{};
        // The label's key counts because an edit stands beside it, three pixels higher. "&neu" is
        // found in lower case, and "A&&V" shows a plain ampersand and claims no key.
        QTest::newRow("the window's keys, any case; && is no key")
            << QByteArray("<label caption=\"&Sichtung\" top=\"300\" left=\"8\">\n<edit text=\"\" top=\"297\" left=\"72\">\n"
                          "<checkbox name=\"c\" caption=\"&neu\" top=\"320\" left=\"8\" field=\"C\">\n"
                          "<button caption=\"A&&V\" top=\"340\" left=\"8\">\n")
            << std::vector<Coded>{{1, 8, 'E', "mnemonic-window-key"}, {3, 20, 'E', "mnemonic-window-key"}};
        // Labels take their keys only with a field beside them (the unnamed edits).
        QTest::newRow("one key twice")
            << QByteArray("<label caption=\"&Befund\" top=\"300\" left=\"8\">\n<edit text=\"\" top=\"297\" left=\"72\">\n"
                          "<label caption=\"&bemerkung\" top=\"330\" left=\"8\">\n<edit text=\"\" top=\"327\" left=\"72\">\n")
            << std::vector<Coded>{{3, 8, 'W', "mnemonic-twice"}};
        // The first label has an edit beside it, the second only a check box, the third nothing.
        // The third also uses S, one of the window's keys, but is reported only for reaching no
        // field: a key that does nothing takes nothing from the window.
        QTest::newRow("a label's key that reaches no field: nothing happens")
            << QByteArray("<label caption=\"&Befund\" top=\"300\" left=\"8\">\n<edit text=\"\" top=\"297\" left=\"72\">\n"
                          "<label caption=\"&Transport\" top=\"330\" left=\"8\">\n"
                          "<checkbox name=\"t\" caption=\"ins Krankenhaus\" field=\"T\" default=\"0\" top=\"330\" left=\"72\">\n"
                          "<label caption=\"&Sichtung\" top=\"360\" left=\"8\">\n")
            << std::vector<Coded>{{3, 8, 'W', "label-key-without-field"}, {5, 8, 'W', "label-key-without-field"}};
        // A field given no text shows its own name to the clerk. An info attribute, even an empty
        // one, or a list that only offers its items avoids that, so the last two lines have no
        // finding.
        QTest::newRow("fields that show their names")
            << QByteArray("<edit name=\"e\" top=\"300\" left=\"8\" field=\"E\" maxlength=\"5\">\n"
                          "<memo name=\"m\" top=\"300\" left=\"250\" field=\"M\">\n"
                          "<combobox name=\"c\" top=\"330\" left=\"8\" field=\"C\">\n"
                          "<edit name=\"f\" top=\"360\" left=\"8\" field=\"F\" maxlength=\"5\" info=\"\">\n"
                          "<combobox name=\"d\" top=\"390\" left=\"8\" dropdownlist=\"1\" newitem1=\"\" field=\"D\">\n")
            << std::vector<Coded>{{1, 1, 'W', "shows-name"}, {2, 1, 'W', "shows-name"}, {3, 1, 'W', "shows-name"}};
        // required="1" asks for a choice only while none is made, and after a reset the default is one.
        QTest::newRow("a list's default only after the first reset; text mends it, required does not")
            << QByteArray("<combobox name=\"s\" dropdownlist=\"1\" newitem1=\"a\" default=\"a\" field=\"S\" top=\"300\" left=\"8\">\n"
                          "<combobox name=\"t\" dropdownlist=\"1\" newitem1=\"a\" default=\"a\" field=\"T\" required=\"1\" top=\"330\" left=\"8\">\n"
                          "<combobox name=\"u\" dropdownlist=\"1\" newitem1=\"a\" newitem2=\"b\" default=\"a\" text=\"a\" field=\"U\" top=\"360\" left=\"8\">\n"
                          "<combobox name=\"v\" dropdownlist=\"1\" newitem1=\"a\" newitem2=\"b\" default=\"a\" text=\"b\" field=\"V\" top=\"390\" left=\"8\">\n")
            << std::vector<Coded>{{1, 50, 'W', "list-default-not-start"}, {2, 72, 'W', "list-required-default"},
                                  {4, 63, 'W', "list-default-not-start"}};
        // A default or a required on an edit without a field attribute is a warning at the tag. An
        // attribute that is there but empty is an error at the attribute itself.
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
        // The misspelling is reported at the misspelt attribute, the missing name at the field
        // attribute, since that is what cannot work without one.
        QTest::newRow("a field that stores nothing: misspelt, without a name")
            << QByteArray("<edit name=\"e\" text=\"\" feild=\"NAME\" maxlength=\"9\" top=\"300\" left=\"8\">\n"
                          "<edit field=\"VORNAME\" maxlength=\"9\" top=\"330\" left=\"8\">\n")
            << std::vector<Coded>{{1, 24, 'E', "field-misspelled"}, {2, 7, 'E', "field-without-name"}};
        QTest::newRow("unique on a field that stores nothing; on a bound one it is fine")
            << QByteArray("<edit name=\"k\" text=\"\" unique=\"1\" top=\"300\" left=\"8\">\n"
                          "<edit name=\"n\" text=\"\" unique=\"1\" field=\"NR\" maxlength=\"9\" top=\"330\" left=\"8\">\n")
            << std::vector<Coded>{{1, 24, 'W', "unique-unbound"}};
        // "TOP" and "top" are one attribute. The finding stands at the second, which has no
        // effect.
        QTest::newRow("an attribute twice: the first counts")
            << QByteArray("<label caption=\"x\" top=\"300\" left=\"8\" TOP=\"10\">\n")
            << std::vector<Coded>{{1, 39, 'W', "attribute-twice"}};
        // After a reset "rot" is chosen in the first list, so it never counts as empty again and
        // required has nothing to ask for. The second list's default is the empty item, so there
        // the question still comes and nothing is reported.
        QTest::newRow("required on a list whose default is an item; an empty item as default is required")
            << QByteArray("<combobox name=\"s\" dropdownlist=\"1\" newitem1=\"rot\" newitem2=\"gelb\" default=\"rot\" text=\"rot\" "
                          "required=\"1\" field=\"S\" top=\"300\" left=\"8\">\n"
                          "<combobox name=\"t\" dropdownlist=\"1\" newitem1=\"\" newitem2=\"gelb\" default=\"\" required=\"1\" "
                          "field=\"T\" top=\"330\" left=\"8\">\n")
            << std::vector<Coded>{{1, 93, 'W', "list-required-default"}};
        QTest::newRow("a check box default other than 0 or 1")
            << QByteArray("<checkbox name=\"c\" caption=\"Transport\" field=\"C\" default=\"ja\" top=\"300\" left=\"8\">\n"
                          "<checkbox name=\"d\" caption=\"Beatmet\" field=\"D\" default=\"1\" top=\"330\" left=\"8\">\n")
            << std::vector<Coded>{{1, 50, 'W', "checkbox-default"}};
        // Both defaults have two dots; only "1.3.90" has numbers between them. A short year is
        // enough for a date.
        QTest::newRow("a date field's default that is no date")
            << QByteArray("<edit name=\"g\" params=\"date\" field=\"G\" maxlength=\"20\" default=\"un.be.kannt\" text=\"\" top=\"300\" left=\"8\">\n"
                          "<edit name=\"h\" params=\"date\" field=\"H\" maxlength=\"20\" default=\"1.3.90\" text=\"\" top=\"330\" left=\"8\">\n")
            << std::vector<Coded>{{1, 55, 'W', "date-default-not-date"}};
        // "unbekannt" has nine letters: a maxlength of 5 cuts it to "unbek", while 9 is just
        // enough and gives no finding.
        QTest::newRow("a default longer than maxlength loses its end")
            << QByteArray("<edit name=\"e\" field=\"E\" maxlength=\"5\" default=\"unbekannt\" text=\"\" top=\"300\" left=\"8\">\n"
                          "<edit name=\"f\" field=\"F\" maxlength=\"9\" default=\"unbekannt\" text=\"\" top=\"330\" left=\"8\">\n")
            << std::vector<Coded>{{1, 40, 'E', "default-too-long"}};
        // The item reads as "St. ", and the finding stands at the quote that ends it, column 51.
        // An item is an error because the cut text would be stored; a caption is only shown and
        // gets a warning. In the last line the literal is split before the "d", a hex digit that
        // would otherwise join the escape.
        QTest::newRow("a quote inside a value cuts it: a stored item, a caption; typographic quotes are fine")
            << QByteArray("<combobox name=\"k\" dropdownlist=\"1\" newitem1=\"St. \"Georg\"\" newitem2=\"Klinikum\" default=\"Klinikum\" "
                          "text=\"Klinikum\" field=\"K\" top=\"300\" left=\"8\">\n"
                          "<label caption=\"Klinik \"Nord\"\" top=\"330\" left=\"8\">\n"
                          "<label caption=\"Klinik \x84S\xFC" "d\x93 und 'West'\" top=\"360\" left=\"8\">\n")
            << std::vector<Coded>{{1, 51, 'E', "quote-in-value"}, {2, 24, 'W', "quote-in-value"}};
        // From "c" at 330 Tab goes up to "b" at 300, and from "f" at 362 left to "e" at 360. Two
        // pixels apart still count as one row, so the second case is a step to the left and not
        // upwards. Each is reported at the tag where Tab arrives.
        QTest::newRow("Tab against the reading order: up to the next column, left in a row")
            << QByteArray("<edit name=\"a\" text=\"\" top=\"300\" left=\"8\">\n<edit name=\"c\" text=\"\" top=\"330\" left=\"8\">\n"
                          "<edit name=\"b\" text=\"\" top=\"300\" left=\"200\">\n<edit name=\"d\" text=\"\" top=\"330\" left=\"200\">\n"
                          "<edit name=\"f\" text=\"\" top=\"362\" left=\"200\">\n<edit name=\"e\" text=\"\" top=\"360\" left=\"8\">\n")
            << std::vector<Coded>{{3, 1, 'W', "taborder-backwards"}, {6, 1, 'W', "taborder-backwards"}};
        // The memo reaches from 300 to 380, so going on from it to "b" at 330 stays within its
        // height. "c" at 360 comes after "d" at 400 in the file and would be a step back; its
        // taborder puts it elsewhere.
        QTest::newRow("Tab in reading order: a tall memo beside a column, a taborder that mends")
            << QByteArray("<edit name=\"a\" text=\"\" top=\"300\" left=\"8\">\n<memo name=\"m\" text=\"\" top=\"300\" left=\"200\" height=\"80\">\n"
                          "<edit name=\"b\" text=\"\" top=\"330\" left=\"8\">\n<edit name=\"d\" text=\"\" top=\"400\" left=\"200\">\n"
                          "<edit name=\"c\" text=\"\" top=\"360\" left=\"8\" taborder=\"8\">\n")
            << std::vector<Coded>{};
        // Any tag can set the window's size, and the finding stands at the attribute that does so.
        QTest::newRow("a window taller than 768 and one wider than 1024")
            << QByteArray("<label caption=\"x\" top=\"300\" left=\"8\" parenth=\"900\">\n"
                          "<label caption=\"y\" top=\"330\" left=\"8\" parentw=\"1100\">\n")
            << std::vector<Coded>{{1, 39, 'W', "window-too-large"}, {2, 39, 'W', "window-too-large"}};
        // The first tag's sizes are both too large but the second replaces them, so they never
        // take effect. 768 and 1024 themselves still fit.
        QTest::newRow("the last size given counts")
            << QByteArray("<label caption=\"x\" top=\"300\" left=\"8\" parenth=\"900\" parentw=\"1100\">\n"
                          "<label caption=\"y\" top=\"330\" left=\"8\" parenth=\"768\" parentw=\"1024\">\n")
            << std::vector<Coded>{};
    }
    void eachFinding()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::vector<Coded>, expected);
        const mask::MaskSource src(text.toStdString());
        const auto found = check(src);
        // The whole list is compared, in order, so an additional finding fails the row as much as
        // a missing one. On failure the described findings are printed.
        QVERIFY2(coded(src, found) == expected, qPrintable(describe(src, found)));
    }

    // What the messages above claim the builder does.
    void findingsSayWhatTheBuilderDoes()
    {
        // Stands in for the message boxes for as long as the windows live, so an error during the
        // build is recorded and does not wait for a click.
        RecordingDialogs dialogs;
        AppDir d1, d2, d3;
        // The first tag joins two of the rows above: the unclosed caption and the "top" given
        // twice.
        d1.writeMask("<checkbox name=\"c\" caption=\"abtransportiert top=\"300\" left=\"8\" TOP=\"10\">\n"
                     "<edit name=\"pverletzungen\" top=\"330\" left=\"8\" maxlength=\"5\">\n");
        Tmain w(d1.path());
        auto *c = qobject_cast<QCheckBox *>(w.components().find("c"));
        // The caption ends at the quote that opens "300". The control still gets its top of 300,
        // although the caption's value ran into that attribute.
        QCOMPARE(c->text(), QStringLiteral("abtransportiert top="));
        QCOMPARE(c->y(), 300); // the first "top" counts
        // An edit without text starts with its own name, here cut to the five characters of
        // maxlength. This is what the findings about shown names warn of.
        QCOMPARE(qobject_cast<QLineEdit *>(w.components().find("pverletzungen"))->text(), QStringLiteral("pverl"));

        d2.writeMask("<combobox name=\"s\" dropdownlist=\"1\" newitem1=\"a\" default=\"a\" field=\"S\" top=\"300\" left=\"8\">\n");
        Tmain w2(d2.path());
        auto *s = qobject_cast<QComboBox *>(w2.components().find("s"));
        QCOMPARE(s->currentText(), QString()); // at start: no choice
        // The reset: it goes through the mask's names and puts in the default that belongs to
        // each.
        mask::clearmask(w2, w2.maskTables.masknames, w2.maskTables.maskdefaults);
        QCOMPARE(s->currentText(), QStringLiteral("a")); // the default from the first reset on
        // A list's "text" chooses its item at start (one that is no item chooses none).
        d3.writeMask("<combobox name=\"s\" dropdownlist=\"1\" newitem1=\"a\" newitem2=\"b\" default=\"a\" text=\"b\" "
                     "top=\"300\" left=\"8\">\n"
                     "<combobox name=\"t\" dropdownlist=\"1\" newitem1=\"a\" text=\"A\" top=\"330\" left=\"8\">\n");
        Tmain w3(d3.path());
        QCOMPARE(qobject_cast<QComboBox *>(w3.components().find("s"))->currentText(), QStringLiteral("b"));
        // "A" does not choose the item "a": the text has to match an item exactly, case included.
        QCOMPARE(qobject_cast<QComboBox *>(w3.components().find("t"))->currentIndex(), -1);

        // The keys the checker keeps free are the window's own.
        for (const char *name : {"connect_button", "pat_save_button", "patneu"}) {
            auto *b = qobject_cast<QAbstractButton *>(w.components().find(name));
            QVERIFY(b);
            // The key is taken from the text the button really shows, so a changed caption in the
            // window fails here until the checker's list follows.
            const auto k = mask::mnemonic(ui::fromQ(b->text()));
            QVERIFY(k && mask::windowkeys().find(*k) != std::string_view::npos);
        }
        // Three buttons, three keys: a key kept free without a button in the loop above would
        // raise the count.
        QCOMPARE(mask::windowkeys().size(), std::size_t(3));
    }

    // Every attribute the builder asks for is in the table and in the reference.
    void theReferenceHasEveryAttributeTheBuilderReads()
    {
        // Static so that the probe below can reach it without capturing anything. It outlives the
        // test and is therefore emptied first.
        static std::set<std::string> asked;
        asked.clear();
        // The builder reports each attribute name it looks up. The names are folded because case
        // does not count, so each is kept once.
        mask::setlookupprobe([](std::string_view name) { asked.insert(util::foldedAscii(name)); });
        RecordingDialogs dialogs;
        AppDir dir;
        QByteArray all = sampleMask();
        // The sample mask need not use every kind, so one bare tag of each is added. An attribute
        // is asked for whether or not the tag has it, so a bare tag is enough.
        for (const mask::KindInfo &k : mask::kindinfos())
            all += "<" + QByteArray(k.word.data(), qsizetype(k.word.size())) + " top=\"300\">\n";
        dir.writeMask(all);
        { Tmain w(dir.path()); }
        // Taken out again as soon as the window is built, so the windows of later tests add
        // nothing.
        mask::setlookupprobe(nullptr);
        QFile f(QStringLiteral(ROZ_SOURCE_DIR "/docs/mask-reference.md"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray reference = f.readAll();
        // If the probe were never called the set would be empty and the loop below would pass
        // without checking a name.
        QVERIFY(asked.size() > 25);
        for (const std::string &name : asked) {
            // The numbered items, newitem1, newitem2 and so on, share the one entry "newitem" in
            // the reference.
            const std::string entry = name.starts_with("newitem") ? "newitem" : name;
            QVERIFY2(mask::attributeinfo(name), name.c_str());
            // Looks for the name at the start of a table cell, so a mention in running text is not
            // enough.
            QVERIFY2(reference.contains("| " + QByteArray::fromStdString(entry)), name.c_str());
        }
    }

    // A column is a plain SQL name or the mask is refused at the save; the
    // builder itself builds it all the same.
    void fieldsThatAreNoPlainNames_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<bool>("refused");
        // Digits, underscore and dollar sign are fine once a letter has come first; the row
        // "1NAME" is the counterpart.
        QTest::newRow("plain") << QByteArray("NAME_2$") << false;
        QTest::newRow("lower case") << QByteArray("name") << false;
        // A name in quotes would be legal SQL, but only plain names are accepted, and the
        // ampersand and semicolon are no part of one either.
        QTest::newRow("an entity for quotes") << QByteArray("&quot;NAME&quot;") << true;
        QTest::newRow("a quote") << QByteArray("NA'ME") << true;
        QTest::newRow("a blank") << QByteArray("NA ME") << true;
        // Ends in a good column name, so a check of the end alone would let it through.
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
        // The maxlength keeps the warning about typing without a limit away, which leaves the
        // column name as the only thing to report.
        const QByteArray text = "<edit name=\"e\" field=\"" + field + "\" maxlength=\"5\" top=\"300\" left=\"8\">\n";
        const mask::MaskSource src(text.toStdString());
        const auto found = withoutShownNames(check(src));
        // Column 16 is the field attribute, and there must be exactly one finding, however many
        // characters are wrong.
        const std::vector<Place> expected = refused ? std::vector<Place>{{1, 16, 'E'}} : std::vector<Place>{};
        QVERIFY2(places(src, found) == expected, qPrintable(describe(src, found)));
        // The place alone would also fit another complaint about the same attribute, so the
        // message's words are checked as well.
        if (refused)
            QVERIFY2(describe(src, found).contains(QStringLiteral("kein einfacher Spaltenname")), qPrintable(describe(src, found)));
    }
    void findingsAtTheirPlaces()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::vector<Place>, expected);
        const mask::MaskSource src(text.toStdString());
        // Leaves out the warnings about fields that show their names; the short texts of these
        // rows would otherwise need one for nearly each edit. eachFinding covers them.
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
        // Warnings and the other errors do not stop the build, so the window must have one name
        // for each tag and no message box.
        if (firstError == found.end()) {
            QCOMPARE(w.maskTables.masknames.size(), tags);
            QCOMPARE(dialogs.errors, QStringList{});
        } else {
            // The tag's index counts from 0, and the refused name is still entered before the
            // builder stops. In the row with the taken names, "sb" is tag 1, so two names are
            // there and "FELD" is never reached.
            QCOMPARE(w.maskTables.masknames.size(), firstError->tag + 1);
            // One box only: the build ends at the first refusal, while the checker goes on and
            // reports the later ones too.
            QCOMPARE(dialogs.errors.size(), 1);
            // The window's box: the refusal, then the file and the tag's line.
            const std::string said = firstError->text.substr(0, firstError->text.find(" (die Maske endet"));
            // First line the refusal, second line the place. The checker's own addition about
            // where the mask ends was cut from its text above, since the window does not say it.
            const QStringList box = dialogs.errors[0].split(QLatin1Char('\n'));
            QCOMPARE(box[0], ui::toQ(ui::errorText(said)));
            // The tag's start is a position in the text as read; fileOffset turns it into one in
            // the file, and only that gives the line an editor shows.
            const int line = src.lineColumn(src.fileOffset(mask::readtags(src)[firstError->tag].start)).first;
            QVERIFY2(box.value(1).endsWith(QStringLiteral(", Zeile %1.").arg(line)), qPrintable(dialogs.errors[0]));
        }
    }

    // Findings name controls as the administrator knows them: the mask's by
    // name (or what they are) and line, the window's own by what the clerk sees.
    void messagesNameWhatTheyAreAbout_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("code");
        // Only a part of the message is given. Each row picks its finding by code, so its text may
        // cause other findings as well.
        QTest::addColumn<QString>("said");
        // The later control is named first, since it is the one that lies on top of what was
        // already there.
        QTest::newRow("two named controls")
            << QByteArray("<edit name=\"a\" text=\"\" top=\"300\" left=\"8\">\n<edit name=\"b\" text=\"\" top=\"305\" left=\"20\">\n")
            << QStringLiteral("overlap") << QStringLiteral("\"b\" (Zeile 2) und \"a\" (Zeile 1) im Hauptfenster \u00fcberdecken einander");
        QTest::newRow("an unnamed label")
            << QByteArray("<edit name=\"a\" text=\"\" top=\"300\" left=\"8\">\n<label caption=\"Name\" top=\"302\" left=\"10\">\n")
            << QStringLiteral("overlap") << QStringLiteral("die Beschriftung aus Zeile 2 und \"a\" (Zeile 1) im Hauptfenster");
        // The status bar is not in the mask and has no line, so it is called by what the clerk
        // sees. The next rows do the same for the heading, a button and the deployment list.
        QTest::newRow("the status bar")
            << QByteArray("<edit name=\"e\" text=\"\" top=\"430\" left=\"8\">\n")
            << QStringLiteral("overlap") << QStringLiteral("\"e\" (Zeile 1) und die Statusleiste im Hauptfenster");
        QTest::newRow("the window's heading")
            << QByteArray("<label caption=\"Titel\" top=\"10\" left=\"20\">\n")
            << QStringLiteral("overlap")
            << QStringLiteral("die Beschriftung aus Zeile 1 und die Beschriftung \"Rozuzerodavazavo QAV\" des Fensters im Hauptfenster");
        QTest::newRow("the save button, an unnamed edit")
            << QByteArray("<edit text=\"\" top=\"270\" left=\"240\">\n")
            << QStringLiteral("overlap") << QStringLiteral("das Eingabefeld aus Zeile 1 und die Schaltfl\u00e4che \"Speichern\" im Hauptfenster");
        QTest::newRow("the deployment list")
            << QByteArray("<edit text=\"\" top=\"150\" left=\"20\">\n")
            << QStringLiteral("overlap") << QStringLiteral("das Eingabefeld aus Zeile 1 und die Einsatzliste im Hauptfenster");
        // Positions inside a panel count from the panel, and only controls with the same parent
        // are compared. The message says "in p" in place of the main window.
        QTest::newRow("inside a panel")
            << QByteArray("<panel name=\"p\" caption=\"\" top=\"300\" left=\"8\" width=\"200\" height=\"60\">\n"
                          "<edit name=\"a\" text=\"\" parent=\"p\" top=\"5\" left=\"5\">\n<edit name=\"b\" text=\"\" parent=\"p\" top=\"8\" left=\"10\">\n")
            << QStringLiteral("overlap") << QStringLiteral("\"b\" (Zeile 3) und \"a\" (Zeile 2) in \"p\" (Zeile 1) \u00fcberdecken einander");
        // The builder starts a list only on an item its "text" names exactly.
        QTest::newRow("a list's text with a trailing blank selects nothing")
            << QByteArray("<combobox name=\"s\" dropdownlist=\"1\" newitem1=\"a\" newitem2=\"b\" default=\"a\" text=\"a \" field=\"S\" top=\"300\" left=\"8\">\n")
            << QStringLiteral("list-default-not-start")
            << QStringLiteral("beim Start ist nichts gew\u00e4hlt: \"text\" \"a \" ist kein Eintrag der Liste");
        QTest::newRow("a window so tall that Host and Verbinden are off the screen")
            << QByteArray("<label caption=\"x\" top=\"300\" left=\"8\" parenth=\"1100\">\n")
            << QStringLiteral("window-too-large") << QStringLiteral("oben liegen dann die Titelleiste, \"Host\" und \"Verbinden\" au\u00dferhalb");
        QTest::newRow("a window so wide that Host and Verbinden are off the screen")
            << QByteArray("<label caption=\"x\" top=\"300\" left=\"8\" parentw=\"1800\">\n")
            << QStringLiteral("window-too-large") << QStringLiteral("links liegen dann \"Host\" und \"Verbinden\" au\u00dferhalb");
        QTest::newRow("a quote in a value, and how to write one")
            << QByteArray("<label caption=\"Klinik \"Nord\"\" top=\"300\" left=\"8\">\n") << QStringLiteral("quote-in-value")
            << QStringLiteral("gelesen wird nur \"Klinik \", der Rest bis zum n\u00e4chsten Attribut wird \u00fcbergangen. Ein \" kann in "
                              "keinem Wert stehen (auch nicht als &quot;); stattdessen \u201e\u2026\u201c oder '\u2026' schreiben");
    }
    void messagesNameWhatTheyAreAbout()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, code);
        QFETCH(QString, said);
        const mask::MaskSource src(text.toStdString());
        const auto found = check(src);
        // Takes the first finding with the code; a row must therefore not cause an earlier one
        // with the same code about something else.
        const auto it = std::find_if(found.begin(), found.end(), [&](const auto &f) { return ui::toQ(f.code) == code; });
        QVERIFY2(it != found.end(), qPrintable(describe(src, found)));
        QVERIFY2(ui::toQ(it->text).contains(said), qPrintable(describe(src, found)));
    }

    // What the findings about values, keys, Tab and size claim, on the window.
    void valueAndKeyFindingsSayWhatTheWindowDoes()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        // One window for all the claims, each on a control of its own. The names "t", "s", "g",
        // "e", "k" and "l" are what the lines below look for.
        dir.writeMask("<label caption=\"&Transport\" top=\"300\" left=\"8\">\n"
                      "<checkbox name=\"t\" caption=\"ins Krankenhaus\" field=\"T\" default=\"ja\" top=\"300\" left=\"80\">\n"
                      "<combobox name=\"s\" dropdownlist=\"1\" newitem1=\"rot\" newitem2=\"gelb\" default=\"rot\" required=\"1\" "
                      "field=\"S\" top=\"330\" left=\"8\">\n"
                      "<edit name=\"g\" params=\"date\" field=\"G\" maxlength=\"20\" default=\"un.be.kannt\" text=\"\" top=\"360\" left=\"8\">\n"
                      "<edit name=\"e\" field=\"E\" maxlength=\"5\" default=\"unbekannt\" text=\"\" top=\"390\" left=\"8\">\n"
                      "<combobox name=\"k\" dropdownlist=\"1\" newitem1=\"St. \"Georg\"\" newitem2=\"\x84St. Georg\x93\" "
                      "newitem3=\"St. 'Georg'\" field=\"K\" top=\"330\" left=\"200\">\n"
                      "<combobox name=\"l\" dropdownlist=\"1\" newitem1=\"a\" default=\"a\" text=\"a \" field=\"L\" top=\"360\" left=\"200\">\n");
        Tmain w(dir.path());
        // Goes through QWidget so that the same helper serves every kind; each use casts to the
        // control it expects.
        auto find = [&w](const char *name) { return static_cast<QWidget *>(w.components().find(name)); };
        auto *list = qobject_cast<QComboBox *>(find("s"));
        // At start nothing is chosen, so required="1" asks once ...
        QCOMPARE(mask::firstemptyrequired(w, w.maskTables).value_or(mask::EmptyRequired{}).name, std::string("s"));
        QCOMPARE(qobject_cast<QComboBox *>(find("l"))->currentIndex(), -1); // "a " is no item
        // Everything above is the state at start, everything below the state after the first
        // reset. The order matters, as "s" changes from nothing chosen to "rot" here.
        mask::clearmask(w, w.maskTables.masknames, w.maskTables.maskdefaults);
        // ... and after a reset the default is chosen: never again.
        QCOMPARE(list->currentText(), QStringLiteral("rot"));
        QVERIFY(!mask::firstemptyrequired(w, w.maskTables));
        QVERIFY(!qobject_cast<QCheckBox *>(find("t"))->isChecked()); // "ja" leaves it unticked
        // Run before the text is looked at, so the comparison shows that the date handling met the
        // field and left it alone.
        mask::expanddatefields(w, w.maskTables);
        QCOMPARE(qobject_cast<QLineEdit *>(find("g"))->text(), QStringLiteral("un.be.kannt")); // stays as it stands
        QCOMPARE(qobject_cast<QLineEdit *>(find("e"))->text(), QStringLiteral("unbek"));     // cut at maxlength
        // A quote cuts the item; typographic quotes and apostrophes read whole.
        auto *items = qobject_cast<QComboBox *>(find("k"));
        // The item that would be stored is "St. " with its trailing blank; the name after the
        // quote is lost.
        QCOMPARE(items->itemText(0), QStringLiteral("St. "));
        // The mask's bytes 84 and 93 arrive as the typographic quotes of Windows-1252.
        QCOMPARE(items->itemText(1), QStringLiteral("\u201eSt. Georg\u201c"));
        QCOMPARE(items->itemText(2), QStringLiteral("St. 'Georg'"));

        // The label's key reaches no field: Alt+T leaves the focus and the text where they are.
        QLabel *label = nullptr;
        // The label has no name in the mask, so it is found by its caption, in which the "&" is
        // still there.
        for (QLabel *l : w.findChildren<QLabel *>())
            if (l->text() == QStringLiteral("&Transport"))
                label = l;
        QVERIFY(label);
        // A label's key works through its buddy; without one there is nothing for Alt+T to go to.
        QCOMPARE(label->buddy(), nullptr);
        w.show();
        QApplication::setActiveWindow(&w);
        // Focus and key handling need an active window, so the keys are sent only after the window
        // has become one.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QWidget *date = find("g");
        // A date edit is used because a stray "t" would show in its text. The focus is set
        // explicitly so that staying there means something.
        date->setFocus(Qt::TabFocusReason);
        QTest::keyClick(date, Qt::Key_T, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), date);
        QCOMPARE(qobject_cast<QLineEdit *>(date)->text(), QStringLiteral("un.be.kannt"));
    }

    // Tab follows the order the checker judges, and the window takes the size it warns of.
    void tabAndSizeFindingsSayWhatTheWindowDoes()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        // "b" stands last in the file but at the top of the next column, the case of the
        // taborder-backwards rows. It also carries the height for the size check.
        dir.writeMask("<edit name=\"a\" text=\"\" top=\"300\" left=\"8\">\n<edit name=\"c\" text=\"\" top=\"330\" left=\"8\">\n"
                      "<edit name=\"b\" text=\"\" top=\"300\" left=\"200\" parenth=\"900\">\n");
        Tmain w(dir.path());
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *c = static_cast<QWidget *>(w.components().find("c"));
        c->setFocus(Qt::TabFocusReason);
        QTest::keyClick(c, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.components().find("b"))); // up to the next column
        // The height in the mask is that of the whole window, title bar and frame included, so
        // frameGeometry is compared and not height.
        QCOMPARE(w.frameGeometry().height(), 900);
    }

    // What each warning says happens is what the builder does.
    void warningsSayWhatTheBuilderDoes()
    {
        RecordingDialogs dialogs;
        // The folders are declared before the window, so each outlives the window built from it.
        // Assigning a new window to w deletes the one before it.
        auto build = [](AppDir &dir, const QByteArray &text) {
            dir.writeMask(text);
            return std::make_unique<Tmain>(dir.path());
        };
        AppDir d1, d2, d3, d4;
        auto w = build(d1, parents);
        for (const char *name : {"b", "c", "d", "q"}) // "stays in the main window"
            QCOMPARE(static_cast<QWidget *>(w->components().find(name))->parentWidget(), static_cast<QWidget *>(w.get()));
        // The counterpart: a parent that stands earlier and can hold controls is used.
        QCOMPARE(static_cast<QWidget *>(w->components().find("a"))->parentWidget(),
                 static_cast<QWidget *>(w->components().find("p")));

        w = build(d2, crlfComment);
        QCOMPARE(static_cast<QWidget *>(w->components().find("a"))->y(), 0); // "acts as 0"
        // The window is never shown here, so isVisible would be false for every control.
        // isVisibleTo asks whether the control would appear together with the window.
        QVERIFY(!static_cast<QWidget *>(w->components().find("b"))->isVisibleTo(w.get())); // "ja" acts as "0"

        w = build(d3, lists);
        auto *combo = qobject_cast<QComboBox *>(w->components().find("c"));
        QCOMPARE(combo->count(), 1); // "newitem3" after the gap is not read
        // Starts from no selection, so that anything the reset chose would show.
        combo->setCurrentIndex(-1);
        mask::clearmask(*w, w->maskTables.masknames, w->maskTables.maskdefaults);
        QCOMPARE(combo->currentIndex(), -1); // the default that is no item leaves the selection
        auto *e = qobject_cast<ui::JvEdit *>(w->components().find("e"));
        e->setText(QStringLiteral("1.3.90"));
        // Called directly in place of leaving the field, as the window is not shown and has no
        // focus to move.
        mask::editExit(e);
        QCOMPARE(e->text(), QStringLiteral("1.3.90")); // "datum" is not "date": no date handling

        w = build(d4, geometry);
        auto *b = static_cast<QWidget *>(w->components().find("b"));
        auto *c = static_cast<QWidget *>(w->components().find("c"));
        // "b" starts at 8, 330 and "c" at 20, 335, so with any usual size they share an area.
        QVERIFY(b->geometry().intersects(c->geometry()));
        // "a" is 100 wide from 400 on, and its right end lies outside the window.
        QVERIFY(!w->rect().contains(static_cast<QWidget *>(w->components().find("a"))->geometry()));
        QVERIFY(ui::tabOrder(c) < ui::tabOrder(b)); // equal "taborder": the later tag takes the place
    }

    void theLineFormatAndCount()
    {
        const mask::MaskSource src(crlfComment.toStdString());
        const QString text = describe(src, withoutShownNames(check(src)));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Three findings and the closing count. The line break at the end would give a fifth,
        // empty part and is skipped.
        QCOMPARE(lines.size(), 4);
        // The form is source, line, column, severity, message. This is the second finding; the one
        // before it stands at the start of the same tag, column 17.
        QVERIFY2(lines[1].startsWith(QStringLiteral("mask:2:32: Warnung: Attribut \"top\": \"x\" ist keine g\u00fcltige Ganzzahl und wirkt als 0")), qPrintable(text));
        QCOMPARE(lines.last(), QStringLiteral("0 Fehler, 3 Warnungen"));
        // A misspelling close to a known attribute gets a suggestion, "feild" for "field".
        const mask::MaskSource typo(std::string("<edit name=\"a\" feild=\"X\" top=\"300\">"));
        QVERIFY(describe(typo, check(typo)).contains(QStringLiteral("meinten Sie \"field\"?")));
    }

};

// Provides the QApplication that the windows in these tests need.
QTEST_MAIN(TstChecker)
#include "tst_checker.moc"
