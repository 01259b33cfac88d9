// The mask on the real main window: building from fixture descriptions,
// reset, assignment list, and focus handling through real focus changes.
#include "mask/markup.h"
#include "mask/tables.h"
#include "mask/tmasken.h"
#include "util/assignments.h"
#include "support.h"
#include "ui/colors.h"
#include "ui/placement.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {
// Feeds short mask descriptions to a Tmain and compares the controls that come out, the tables
// kept beside them and the values read back for saving. A test creates a Built, which writes the
// mask and opens the window, then fetches controls by name and rows from maskTables. The tables
// run in parallel, with one row index per tag across names, fields, params and defaults. Today's
// date is pinned before each test, and tests about focus must first show and activate the window.
const char *absentRow = "<absent>";

// Turns a table into strings that QCOMPARE can print. A missing attribute shows as "<absent>" and
// an empty one as "", so the two cannot be confused.
QStringList rows(const std::vector<std::string> &v)
{
    QStringList out;
    for (const auto &s : v)
        out << (s == mask::absent ? QString::fromLatin1(absentRow) : ui::toQ(s));
    return out;
}

// A window built from `maskText`, with the dialogs recorded.
struct Built {
    // The mask file must be on disk before the window is made, because the controls are built
    // inside the Tmain constructor.
    explicit Built(const QByteArray &maskText)
    {
        dir.writeMask(maskText);
        w = std::make_unique<Tmain>(dir.path());
    }
    // Gives null when no component has the name and also when it is of another type than T. A test
    // can therefore use it to prove that a control was not made.
    template <typename T> T *get(const char *name) const
    {
        return qobject_cast<T *>(w->components().find(name));
    }
    // The order of the members matters: dialogs and dir exist before the window and outlive it, so
    // messages from its construction and its closing still have somewhere to go.
    RecordingDialogs dialogs;
    AppDir dir;
    std::unique_ptr<Tmain> w;
};

// The assignment list a save builds from the mask's bound fields (the one road to a statement).
std::string assignments(Tmain &w, const mask::Tables &t)
{
    // Names and fields are passed together because row i of one belongs to row i of the other. The
    // result is a list such as A='x',B='0' with a trailing blank.
    util::Values values;
    for (const mask::BoundValue &v : mask::fieldassignments(w, t.masknames, t.maskfields))
        values.push_back({v.column, v.value});
    return util::assignmentList(values);
}
} // namespace

class TstMask : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function, so date shortcuts give the same result on
    // whatever day the tests run.
    void init()
    {
        mask::setTodayProvider([] { return mask::Date{2024, 3, 13}; });
    }

    void tablesHoldOneRowPerTag()
    {
        Built b("<label caption=\"x\">\r\n"
                "<edit name=\"e1\" field=\"F1\" default=\"d\" params=\"date\">\r\n"
                "<edit default=\"only\" field=\"\">\r\n"
                "<whatever name=\"e2\" params=\"\">");
        QVERIFY(b.dialogs.errors.isEmpty());
        const mask::Tables &t = b.w->maskTables;
        // Names and params tell a missing attribute from an empty one: the label has no name and
        // gives absent, while params="" gives "". Fields and defaults give "" in both cases.
        QCOMPARE(rows(t.masknames), (QStringList{absentRow, "e1", absentRow, "e2"}));
        QCOMPARE(rows(t.maskfields), (QStringList{"", "F1", "", ""}));
        QCOMPARE(rows(t.maskparams), (QStringList{absentRow, "date", absentRow, ""}));
        QCOMPARE(rows(t.maskdefaults), (QStringList{"", "d", "only", ""}));
        // The unrecognised tag named the (unnamed) edit made right before it.
        QVERIFY(b.get<ui::JvEdit>("e1"));
        QVERIFY(b.get<ui::JvEdit>("e2"));
        // The edit shows the name it was given late. Its default "only" is in the table but not in
        // the control: defaults are applied on reset, not while building.
        QCOMPARE(b.get<ui::JvEdit>("e2")->text(), QStringLiteral("e2"));
    }

    // A parent is found whatever its case ("P" finds "p"), but it must already exist and be able
    // to hold controls. Otherwise the control lands on the window itself.
    void parentLookup()
    {
        Built b("<panel name=\"p\" top=\"300\" left=\"10\" width=\"200\" height=\"80\">"
                "<edit name=\"inPanel\" parent=\"P\" top=\"5\" left=\"6\">"
                "<edit name=\"early\" parent=\"later\">"
                "<label name=\"lab\">"
                "<edit name=\"onLabel\" parent=\"lab\">"
                "<edit name=\"onTimer\" parent=\"Timer1\">"
                "<edit name=\"inGroup\" parent=\"GroupBox5\">"
                "<panel name=\"later\">");
        // An unusable parent is not an error: "later", the label and the timer are passed over
        // without a message.
        QVERIFY(b.dialogs.errors.isEmpty());
        auto *panel = b.get<ui::Panel>("p");
        QCOMPARE(b.get<QWidget>("inPanel")->parentWidget(), panel);
        // The position counts from the parent's corner, with left as x and top as y.
        QCOMPARE(b.get<QWidget>("inPanel")->pos(), QPoint(6, 5));
        // The panel "later" is built after "early" and so is not there yet when its name is looked
        // up.
        QCOMPARE(b.get<QWidget>("early")->parentWidget(), b.w.get());
        QCOMPARE(b.get<QWidget>("onLabel")->parentWidget(), b.w.get());
        QCOMPARE(b.get<QWidget>("onTimer")->parentWidget(), b.w.get());
        // Controls that belong to the window can serve as a parent too, not just those from the
        // mask.
        QCOMPARE(b.get<QWidget>("inGroup")->parentWidget(), b.w->GroupBox5);
    }

    void namingShowsTheNameUntilReplaced()
    {
        Built b("<label name=\"lab\"><label name=\"lab2\" caption=\"Cap\">"
                "<edit name=\"ed\"><edit name=\"ed2\" text=\"typed\" info=\"Hint\">"
                "<memo name=\"me\"><checkbox name=\"cb\"><combobox name=\"co\"><button name=\"bu\">");
        QCOMPARE(b.get<QLabel>("lab")->text(), QStringLiteral("lab"));
        QCOMPARE(b.get<QLabel>("lab2")->text(), QStringLiteral("Cap"));
        QCOMPARE(b.get<ui::JvEdit>("ed")->text(), QStringLiteral("ed"));
        // Neither the name nor "typed" remains in the edit. The info text is kept apart as its
        // empty value and does not count as content.
        QCOMPARE(b.get<ui::JvEdit>("ed2")->text(), QString());
        QCOMPARE(b.get<ui::JvEdit>("ed2")->emptyValue(), QStringLiteral("Hint"));
        QCOMPARE(ui::memoText(b.get<QPlainTextEdit>("me")), QStringLiteral("me"));
        QCOMPARE(b.get<QCheckBox>("cb")->text(), QStringLiteral("cb"));
        QCOMPARE(b.get<QComboBox>("co")->currentText(), QStringLiteral("co"));
        QCOMPARE(b.get<QPushButton>("bu")->text(), QStringLiteral("bu"));
    }

    // A name needs a letter first and no blank, hyphen or umlaut, and must be unique in the whole
    // window regardless of case. The platform's message puts doubled quotes around a refused name.
    void namingFailuresStopTheMask_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank") << QByteArray("a b") << q("''a b'' ist kein g\xFCltiger Komponentenname.");
        QTest::newRow("hyphen") << QByteArray("a-b") << q("''a-b'' ist kein g\xFCltiger Komponentenname.");
        QTest::newRow("digit first") << QByteArray("1a") << q("''1a'' ist kein g\xFCltiger Komponentenname.");
        QTest::newRow("umlaut") << QByteArray("gr\xF6\xDF" "e") << q("''gr\xF6\xDF" "e'' ist kein g\xFCltiger Komponentenname.");
        // "sb" belongs to the window's own status bar, so the mask collides with a control it did
        // not make.
        QTest::newRow("status bar") << QByteArray("sb") << QStringLiteral("Komponente mit der Bezeichnung sb existiert bereits.");
        QTest::newRow("earlier control, other case") << QByteArray("FIRST") << QStringLiteral("Komponente mit der Bezeichnung FIRST existiert bereits.");
    }
    void namingFailuresStopTheMask()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, message);
        Built b("<edit name=\"first\" field=\"A\" top=\"300\">\r\n"
                "<panel name=\"" + name + "\" field=\"B\" default=\"x\" top=\"320\" parenth=\"600\" caption=\"c\">\r\n"
                "<edit name=\"third\">");
        // The refusal as the platform says it, then the file and the line of the tag.
        const QString where = QStringLiteral("Maskendatei %1, Zeile 2.")
                                  .arg(QDir::toNativeSeparators(QDir(b.dir.path()).filePath(QStringLiteral("maske.txt"))));
        QCOMPARE(b.dialogs.errors, QStringList{message + QLatin1Char('\n') + where});
        QVERIFY(b.get<ui::JvEdit>("first"));
        QCOMPARE(b.get<ui::JvEdit>("first")->y(), 300);
        // Building stops at the failing tag, so the third control is never made.
        QVERIFY(!b.get<ui::JvEdit>("third"));
        const mask::Tables &t = b.w->maskTables;
        // The failing tag already has its row in the tables, but the row is blank: its field "B"
        // and default "x" were not stored. The tables thus stay equal in length.
        QCOMPARE(rows(t.masknames), (QStringList{"first", ""}));
        QCOMPARE(rows(t.maskfields), (QStringList{"A", ""}));
        QCOMPARE(rows(t.maskparams), (QStringList{absentRow, ""}));
        QCOMPARE(rows(t.maskdefaults), (QStringList{"", ""}));
        // The failing tag's panel exists with its parent and the host size, nothing else.
        const auto panels = b.w->findChildren<ui::Panel *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(panels.size(), 1);
        // The tag asks for top 320 and caption "c", and neither is applied after the refusal. Its
        // parenth of 600 is, so that attribute takes effect before the name is set.
        QCOMPARE(panels[0]->y(), 0);
        QCOMPARE(panels[0]->caption(), QString());
        QCOMPARE(b.w->height(), 600);
    }

    // Tab runs as the tab lists say, also into and out of a panel that takes
    // no focus itself: here the panel stands between "a" and "c" though it was
    // made after both.
    void tabRunsThroughAPanelAsTheListsSay()
    {
        Built b("<edit name=\"a\" top=\"300\" left=\"8\">\r\n<edit name=\"c\" top=\"400\" left=\"8\">\r\n"
                "<panel name=\"p\" top=\"330\" left=\"8\" width=\"200\" height=\"50\">\r\n"
                "<edit name=\"b\" parent=\"p\" top=\"5\" left=\"5\">\r\n");
        auto *a = b.get<QWidget>("a"), *p = b.get<QWidget>("p"), *inPanel = b.get<QWidget>("b"), *c = b.get<QWidget>("c");
        QVERIFY(a && p && inPanel && c);
        // The panel was made third. This moves it to the place right after "a", ahead of "c", so
        // creation order and tab order differ.
        ui::setTabOrder(p, ui::tabOrder(a) + 1);
        // Called after the order has changed and before a key is pressed, so that Tab follows the
        // new lists.
        ui::applyTabChain(b.w.get());
        b.w->show();
        // Key presses and focus changes work as for a user only in an active window.
        QApplication::setActiveWindow(b.w.get());
        QVERIFY(QTest::qWaitForWindowActive(b.w.get()));
        a->setFocus(Qt::TabFocusReason);
        QTest::keyClick(a, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), inPanel);
        QTest::keyClick(inPanel, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), c);
        // Going backwards enters the panel from behind and must reach the control inside it, as
        // the panel takes no focus.
        QTest::keyClick(c, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), inPanel);
    }

    void unrecognisedTagsActOnTheCurrentControl()
    {
        Built b("<foo parenth=\"500\" caption=\"nothing to act on\" name=\"ghost\">"
                "<panel name=\"p\" caption=\"one\">"
                "<x caption=\"two\">"
                "<combobox name=\"c\" newitem1=\"a\">"
                "<y newitem1=\"b\" newitem2=\"c\">");
        QVERIFY(b.dialogs.errors.isEmpty());
        // The height of the window can be set before there is a current control. The caption and
        // name of the same tag have nothing to act on and make no component.
        QCOMPARE(b.w->height(), 500);
        QVERIFY(!b.w->components().find("ghost"));
        QCOMPARE(b.get<ui::Panel>("p")->caption(), QStringLiteral("two"));
        auto *combo = b.get<QComboBox>("c");
        // Items add up: the second tag starts again at newitem1 but appends to the list, which
        // gives a, b, c.
        QCOMPARE(combo->count(), 3);
        // The tables record each tag whether it made a control or not, so "ghost" is listed
        // although no component has that name.
        QCOMPARE(rows(b.w->maskTables.masknames), (QStringList{"ghost", "p", absentRow, "c", absentRow}));
    }

    void kindBlocks()
    {
        Built b("<combobox name=\"list\" dropdownlist=\"1\" newitem1=\"a\" newitem2=\"b\" newitem4=\"d\">"
                "<combobox name=\"free\" text=\"typed\" newitem1=\"a\">"
                "<panel name=\"flat\" raised=\"0\"><panel name=\"raised\" raised=\"1\">"
                "<bevel name=\"bv\" raised=\"1\"><bevel name=\"bv0\">"
                "<button name=\"b0\" raised=\"0\" bold=\"0\"><button name=\"b1\">"
                "<memo name=\"m\" text=\"l1\r\nl2\">"
                "<label name=\"capNoQuote\" caption=\"abc>"
                "<label name=\"top1\" align=\"top\" height=\"20\"><label name=\"top2\" align=\"Top\" top=\"300\">"
                "<edit name=\"col\" color=\"255\" fontcolor=\"$FF0000\" maxlength=\"4\" readonly=\"1\">"
                "<edit name=\"hidden\" visible=\"0\" enabled=\"0\" hint=\"h\" showhint=\"1\">");
        QVERIFY(b.dialogs.errors.isEmpty());
        auto *list = b.get<QComboBox>("list");
        QVERIFY(!list->isEditable());
        // Counting stops at the first gap. newitem3 is missing, so newitem4 is not read and two
        // items remain.
        QCOMPARE(list->count(), 2);
        // A fixed drop-down list starts with nothing selected, not with its first item.
        QCOMPARE(list->currentIndex(), -1);
        auto *free = b.get<QComboBox>("free");
        QVERIFY(free->isEditable());
        QCOMPARE(free->currentText(), QStringLiteral("typed"));
        QCOMPARE(b.get<ui::Panel>("flat")->bevelOuter(), ui::Panel::Bevel::None);
        QCOMPARE(b.get<ui::Panel>("raised")->bevelOuter(), ui::Panel::Bevel::Raised);
        QVERIFY(b.get<ui::Bevel>("bv")->isRaised());
        QVERIFY(!b.get<ui::Bevel>("bv0")->isRaised());
        auto *b0 = b.get<ui::PictureButton>("b0");
        // For a button the presence of raised and bold counts, not the value: "0" still gives a
        // raised style and bold type. The panel above does read the value, and "0" gives it no
        // bevel.
        QCOMPARE(b0->buttonStyle(), ui::PictureButton::Style::Raised);
        QVERIFY(b0->font().bold());
        QCOMPARE(b0->hotTrackColor(), QColor(128, 0, 0));
        QCOMPARE(b.get<ui::PictureButton>("b1")->buttonStyle(), ui::PictureButton::Style::Flat);
        auto *m = b.get<QPlainTextEdit>("m");
        QCOMPARE(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(ui::memoText(m), QStringLiteral("l1\r\nl2"));
        // A value without a closing quote yields an empty caption, not "abc" and not the name
        // either. The tags after it are still built.
        QCOMPARE(b.get<QLabel>("capNoQuote")->text(), QString());
        QCOMPARE(ui::alignOf(b.get<QLabel>("top1")), ui::Align::Top);
        QCOMPARE(b.get<QLabel>("top1")->width(), b.w->width());
        // The value of align is case-sensitive: "top" spans the width of the window, while "Top"
        // is ignored and the label keeps its own position.
        QCOMPARE(ui::alignOf(b.get<QLabel>("top2")), ui::Align::None);
        QCOMPARE(b.get<QLabel>("top2")->y(), 300);
        auto *col = b.get<ui::JvEdit>("col");
        // Colour numbers hold red in the lowest byte: 255 is 0x0000FF and gives red, while $FF0000
        // gives blue.
        QCOMPARE(ui::background(col), QColor(255, 0, 0));
        QCOMPARE(col->palette().color(QPalette::Text), QColor(0, 0, 255));
        QCOMPARE(col->maxLength(), 4);
        QVERIFY(col->isReadOnly());
        auto *hidden = b.get<ui::JvEdit>("hidden");
        // The window is not shown in this test, so isVisible() would be false for all controls.
        // isHidden() tells whether this one was hidden explicitly.
        QVERIFY(hidden->isHidden());
        QVERIFY(!hidden->isEnabled());
        QCOMPARE(hidden->toolTip(), QStringLiteral("h"));
    }

    void assignmentListWorkedExample()
    {
        Built b("<label name=\"l\" field=\"\">"
                "<edit name=\"a\" field=\"A\">"
                "<checkbox name=\"b\" field=\"B\">"
                "<combobox name=\"c\" field=\"C\" dropdownlist=\"1\" newitem1=\"x\">"
                "<edit name=\"e\" text=\"12\">"
                "<memo name=\"d\" field=\"D\" text=\"x\">");
        b.get<ui::JvEdit>("a")->setText(QStringLiteral("O'Neil"));
        const mask::Tables &t = b.w->maskTables;
        // The quote in O'Neil is doubled, an unchecked box gives '0' and a list without selection
        // gives ''. The label with an empty field and the edit without one are left out. The blank
        // after the last value belongs to the format.
        QCOMPARE(assignments(*b.w, t),
                 std::string("A='O''Neil',B='0',C='',D='x' "));
    }

    void assignmentValues()
    {
        Built b("<edit name=\"info\" field=\"I\" info=\"Name\">"
                "<memo name=\"memo\" field=\"M\">"
                "<combobox name=\"free\" field=\"F\" newitem1=\"a\">"
                "<combobox name=\"list\" field=\"L\" dropdownlist=\"1\" newitem1=\"a\" newitem2=\"b\">"
                "<checkbox name=\"check\" field=\"C\">"
                "<edit field=\"NONAME\" text=\"v\">"
                "<edit name=\"twice\" field=\"I\">");
        // Typing exactly the info text counts as leaving the field empty, which is why I='' is
        // expected below.
        b.get<ui::JvEdit>("info")->setText(QStringLiteral("Name"));
        b.get<QPlainTextEdit>("memo")->setPlainText(QStringLiteral("a\"b;\nc"));
        b.get<QComboBox>("free")->setEditText(QStringLiteral("not an item"));
        b.get<QComboBox>("list")->setCurrentIndex(1);
        b.get<QCheckBox>("check")->setChecked(true);
        b.get<ui::JvEdit>("twice")->setText(QStringLiteral("x"));
        const mask::Tables &t = b.w->maskTables;
        // Line breaks in the memo come out as CR LF, and the double quote and semicolon pass
        // unchanged. The edit without a name is skipped although it has a field. A column bound
        // twice appears twice, in mask order.
        QCOMPARE(assignments(*b.w, t),
                 std::string("I='',M='a\"b;\r\nc',F='not an item',L='b',C='1',I='x' "));
    }

    void noBoundFieldGivesEmptyList()
    {
        Built b("<edit name=\"a\"><label name=\"l\" field=\"X\">");
        const mask::Tables &t = b.w->maskTables;
        // A label does not count as bound even with a field. With no values the result is fully
        // empty, without the trailing blank.
        QCOMPARE(assignments(*b.w, t), std::string());
    }

    void resetValues()
    {
        Built b("<edit name=\"e\" default=\"d\">"
                "<memo name=\"m\" default=\"a\rb\nc\">"
                "<checkbox name=\"c1\" default=\"1\"><checkbox name=\"ct\" default=\"true\"><checkbox name=\"cs\" default=\" 1\">"
                "<combobox name=\"free\" newitem1=\"a\">"
                "<combobox name=\"dup\" dropdownlist=\"1\" newitem1=\"x\" newitem2=\"y\" newitem3=\"y\" default=\"y\">"
                "<combobox name=\"case\" dropdownlist=\"1\" newitem1=\"Ja\" newitem2=\"ja\" default=\"JA\">"
                "<combobox name=\"keep\" dropdownlist=\"1\" newitem1=\"a\" newitem2=\"b\">");
        // The controls are moved away from their reset state first, so the checks show what the
        // reset changes and what it leaves alone.
        b.get<QCheckBox>("ct")->setChecked(true);
        b.get<QComboBox>("free")->setEditText(QStringLiteral("typed"));
        b.get<QComboBox>("case")->setCurrentIndex(1);
        b.get<QComboBox>("keep")->setCurrentIndex(1);
        b.w->patneu->click();
        QCOMPARE(b.get<ui::JvEdit>("e")->text(), QStringLiteral("d"));
        // A lone CR and a lone LF in the default each become a full CR LF.
        QCOMPARE(ui::memoText(b.get<QPlainTextEdit>("m")), QStringLiteral("a\r\nb\r\nc"));
        QVERIFY(b.get<QCheckBox>("c1")->isChecked());
        // Only the exact default "1" checks a box. "true" and " 1" do not, and "ct", checked
        // beforehand, is cleared.
        QVERIFY(!b.get<QCheckBox>("ct")->isChecked());
        QVERIFY(!b.get<QCheckBox>("cs")->isChecked());
        // An editable box without a default is emptied; compare "keep" below, a fixed list, which
        // holds on to its selection.
        QCOMPARE(b.get<QComboBox>("free")->currentText(), QString());
        // "y" stands at positions 1 and 2, and the first match wins.
        QCOMPARE(b.get<QComboBox>("dup")->currentIndex(), 1);
        // "JA" equals neither "Ja" nor "ja", so the selection made before stays. A match that
        // ignored case would have moved it to 0.
        QCOMPARE(b.get<QComboBox>("case")->currentIndex(), 1);
        QCOMPARE(b.get<QComboBox>("keep")->currentIndex(), 1);
    }

    // Unlike component names, the names in the tables are compared with case. Without a match the
    // result is an empty string.
    void getcparamIsCaseSensitive()
    {
        const std::vector<std::string> names{"Date1", "date1"}, params{"date", "other"};
        QCOMPARE(mask::getcparam("date1", names, params), std::string("other"));
        QCOMPARE(mask::getcparam("DATE1", names, params), std::string());
    }

    void focusColoursHintsAndDates()
    {
        Built b("<edit name=\"d\" params=\"date\" hint=\"Datum\" color=\"$FF00\" top=\"300\">"
                "<edit name=\"plain\" top=\"330\">"
                "<memo name=\"m\" params=\"date\" text=\"\" hint=\"Memo\" top=\"360\">"
                "<edit params=\"date\" top=\"400\">"
                "<edit name=\"caps\" params=\"Date\" top=\"430\">"
                "<checkbox name=\"c\" hint=\"never\">");
        QVERIFY(b.dialogs.errors.isEmpty());
        Tmain &w = *b.w;
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *d = b.get<ui::JvEdit>("d");
        auto *plain = b.get<ui::JvEdit>("plain");
        auto *m = b.get<QPlainTextEdit>("m");
        const QColor focus(255, 179, 179), rest(255, 255, 255);

        // In an active window setFocus delivers the focus events at once, so colour, hint and date
        // can be checked without waiting.
        d->setFocus(Qt::TabFocusReason);
        QCOMPARE(ui::background(d), focus);
        QCOMPARE(w.sb->panelText(0), QStringLiteral("Datum"));
        // "+" stands for tomorrow and is replaced when the field is left. With today pinned to 13
        // March 2024 it becomes 14.03.2024.
        d->setText(QStringLiteral("+"));
        plain->setFocus(Qt::TabFocusReason);
        QCOMPARE(d->text(), QStringLiteral("14.03.2024"));
        QCOMPARE(ui::background(d), rest); // not its own green
        QCOMPARE(w.sb->panelText(0), QString()); // no hint on "plain"

        m->setFocus(Qt::TabFocusReason);
        QCOMPARE(w.sb->panelText(0), QStringLiteral("Memo"));
        m->setPlainText(QStringLiteral("+"));
        plain->setFocus(Qt::TabFocusReason);
        // The date shortcut is for edits: a memo with the same params keeps its "+".
        QCOMPARE(ui::memoText(m), QStringLiteral("+"));

        ui::JvEdit *unnamed = nullptr;
        // get() works by name and cannot reach this edit, so it is picked out by its empty object
        // name.
        for (auto *e : w.findChildren<ui::JvEdit *>())
            if (e->objectName().isEmpty())
                unnamed = e;
        QVERIFY(unnamed);
        unnamed->setFocus(Qt::TabFocusReason);
        unnamed->setText(QStringLiteral("+"));
        plain->setFocus(Qt::TabFocusReason);
        // Params are looked up by the control's name. Without one the "date" in its tag is not
        // found and the text stays.
        QCOMPARE(unnamed->text(), QStringLiteral("+"));

        auto *caps = b.get<ui::JvEdit>("caps");
        caps->setFocus(Qt::TabFocusReason);
        caps->setText(QStringLiteral("+"));
        plain->setFocus(Qt::TabFocusReason);
        // "Date" is not "date": the params value is compared with case as well.
        QCOMPARE(caps->text(), QStringLiteral("+"));

        b.get<QCheckBox>("c")->setFocus(Qt::TabFocusReason);
        // The checkbox has a hint, but focusing it puts none in the status bar.
        QCOMPARE(w.sb->panelText(0), QString());

        // Letters where the century digits belong: the message, and the text stays.
        d->setFocus(Qt::TabFocusReason);
        d->setText(QStringLiteral("ab12cd"));
        plain->setFocus(Qt::TabFocusReason);
        // The message quotes just the last two characters of "ab12cd", the part that failed to
        // convert.
        QCOMPARE(b.dialogs.errors, QStringList{q("'cd' ist kein g\xFCltiger Integerwert.")});
        QCOMPARE(d->text(), QStringLiteral("ab12cd"));
        // The resting colour comes back even though the conversion failed.
        QCOMPARE(ui::background(d), rest);
    }

    void sampleMaskBuildsCleanly()
    {
        // ROZ_SOURCE_DIR is joined to the path at compile time, so the build must define it as a
        // string literal.
        QFile sample(QStringLiteral(ROZ_SOURCE_DIR "/data/maske.txt"));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        Built b(sample.readAll());
        QVERIFY2(b.dialogs.errors.isEmpty(), qPrintable(b.dialogs.errors.join(QLatin1Char('|'))));
        QVERIFY(b.get<ui::JvEdit>("pgebdatum"));
        const mask::Tables &t = b.w->maskTables;
        // The sample must hold at least one named control bound to a field, or there would be
        // nothing to save.
        QVERIFY(!assignments(*b.w, t).empty());
    }
};

// Gives this file its own main() and QApplication, so it runs separately from the main window
// tests.
QTEST_MAIN(TstMask)
#include "tst_mask.moc"
