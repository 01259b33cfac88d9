// What screen readers get: name, description and role of every fixed control and
// every mask control, read through Qt's accessibility interfaces; the rule that
// finds the label describing a field; the road by keyboard alone.
#include "mask/accessnames.h"
#include "support.h"
#include "ui/widgets.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStandardItemModel>

namespace {
struct Expect {
    QString name, description;
    QAccessible::Role role;
};
using Table = std::map<QString, Expect>; // object name -> what a reader gets

// Looks each control up by its component name and compares what Qt's accessibility interface
// reports. A failed check returns from this function only: the test counts as failed, but the
// caller's next lines still run. The table is a map, so a control listed twice keeps its first
// entry.
void verifyAll(Tmain &w, const Table &expected)
{
    for (const auto &[object, want] : expected) {
        auto *c = qobject_cast<QWidget *>(w.components().find(ui::fromQ(object)));
        QVERIFY2(c, qPrintable(object));
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c);
        QVERIFY2(a, qPrintable(object));
        QCOMPARE(a->text(QAccessible::Name), want.name);
        QCOMPARE(a->text(QAccessible::Description), want.description);
        QCOMPARE(a->role(), want.role);
    }
}

// One field for each source of a name: a label on the left, a label above, a hint, an info text,
// none at all, and a caption of its own. The label "zu weit" starts 30 pixels above its field, too
// far to name it. The literal is split after \xFC because "be" would otherwise be read as more hex
// digits of the escape.
const QByteArray fixture = "<label caption=\"Links\" top=\"300\" left=\"8\">\n"
                           "<edit name=\"left\" top=\"298\" left=\"60\" hint=\"links beschriftet\">\n"
                           "<label caption=\"&Dar\xFC" "ber\" top=\"330\" left=\"200\">\n"
                           "<memo name=\"above\" top=\"346\" left=\"200\" height=\"40\">\n"
                           "<combobox name=\"byhint\" top=\"300\" left=\"300\" hint=\"nur ein Hinweis\">\n"
                           "<edit name=\"byinfo\" top=\"400\" left=\"8\" info=\"TT.MM.JJJJ\">\n"
                           "<label caption=\"zu weit\" top=\"370\" left=\"300\">\n"
                           "<edit name=\"nothing\" top=\"400\" left=\"300\">\n"
                           "<checkbox name=\"check\" caption=\"&Ja\" top=\"430\" left=\"8\" hint=\"Haken\">\n";
} // namespace

class TstAccess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fixedControls()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        // With an empty mask, the window holds just its fixed controls.
        dir.writeMask({});
        Tmain w(dir.path());
        verifyAll(w, {
            {"srvhost", {"Host", "", QAccessible::EditableText}},
            {"srvport", {"Port", "", QAccessible::EditableText}},
            {"connect_button", {"Verbinden", "", QAccessible::Button}},
            {"statuspanel", {"Disconnected", "", QAccessible::Pane}},
            {"DBGrid1", {q("Einsatz zur Dateneingabe ausw\xE4hlen"), "", QAccessible::Table}},
            {"JvPanel1", {q("Einsatz zur Dateneingabe ausw\xE4hlen"), "", QAccessible::StaticText}},
            {"pat_save_button", {"Speichern", "", QAccessible::Button}},
            {"patneu", {"Neu", "", QAccessible::Button}},
            {"GroupBox5", {"QAV Server", "", QAccessible::Grouping}},
            {"sb", {"", "", QAccessible::StatusBar}},
            {"Label16", {"Rozuzerodavazavo QAV", "", QAccessible::StaticText}},
        });
        // The accessible name alone would not show that label and edit are tied together, so the
        // buddies are checked too.
        QCOMPARE(w.Label4->buddy(), static_cast<QWidget *>(w.srvhost));
        QCOMPARE(w.Label8->buddy(), static_cast<QWidget *>(w.srvport));
    }

    void theSampleMask()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask(sampleMask());
        Tmain w(dir.path());
        verifyAll(w, {
            {"pname", {"Name", "Nachname des Patienten", QAccessible::EditableText}},
            {"pvorname", {"Vorname", "Vorname des Patienten", QAccessible::EditableText}},
            {"pgebdatum", {"Geb.-Datum", "Geburtsdatum: TT.MM.JJJJ, auch 130390 oder 1.3.90", QAccessible::EditableText}},
            // The lists start on an item: on Linux a combo box reads that as its name
            // (its label comes through the "labelled by" relation), elsewhere its label.
#ifdef _WIN32
            {"pgeschlecht", {"Geschlecht", "Geschlecht", QAccessible::ComboBox}},
            {"psichtung", {"Sichtung", "Sichtungskategorie", QAccessible::ComboBox}},
#else
            {"pgeschlecht", {"unbekannt", "Geschlecht", QAccessible::ComboBox}},
            {"psichtung", {"noch nicht gesichtet", "Sichtungskategorie", QAccessible::ComboBox}},
#endif
            {"ptransport", {"Transport ins Krankenhaus", "", QAccessible::CheckBox}},
            {"pverletzungen", {"Befund", "Verletzungen und Befund, eine Zeile je Eintrag", QAccessible::EditableText}},
            {"pbemerkung", {"Bemerkung", "Weitere Angaben zum Patienten", QAccessible::EditableText}},
        });
    }

    // A label beats the hint as the name, and the hint then remains as the description ("left").
    // Without a label, the hint or the info text serves as both.
    void labelsLeftAboveAndMissing()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask(fixture);
        Tmain w(dir.path());
        verifyAll(w, {
            {"left", {"Links", "links beschriftet", QAccessible::EditableText}},
            {"above", {q("Dar\xFC" "ber"), "", QAccessible::EditableText}}, // the mnemonic's "&" is not read
            // A combo box reads its text as its name on Linux (AT-SPI); what names it
            // otherwise is its accessible name, which every platform but Linux reads.
#ifdef _WIN32
            {"byhint", {"nur ein Hinweis", "nur ein Hinweis", QAccessible::ComboBox}},
#else
            {"byhint", {"byhint", "nur ein Hinweis", QAccessible::ComboBox}},
#endif
            {"byinfo", {"TT.MM.JJJJ", "TT.MM.JJJJ", QAccessible::EditableText}}, // the placeholder describes it too
            {"nothing", {"", "", QAccessible::EditableText}}, // never its component name
            {"check", {"Ja", "Haken", QAccessible::CheckBox}},
        });
        // Checked on every platform, since the Linux entry above sees the combo box's text instead
        // of this name.
        QCOMPARE(static_cast<QWidget *>(w.components().find("byhint"))->accessibleName(), QStringLiteral("nur ein Hinweis"));
        // A label's mnemonic moves the focus to the field it names.
        w.show();
        // Shortcuts work in the active window only, so the key must wait for the activation.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Alt+D comes from the "&D" in the caption of the label above the memo.
        QTest::keyClick(&w, Qt::Key_D, Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.components().find("above")));
    }

    // Each row changes the geometry around one fixed field, mostly in pairs that sit on either
    // side of a limit. Rectangles are given as x, y, width, height.
    void theDescribingLabel_data()
    {
        QTest::addColumn<QRect>("field");
        QTest::addColumn<QList<QRect>>("labels");
        QTest::addColumn<QList<QRect>>("others");
        QTest::addColumn<int>("expected"); // index into labels, -1: none
        // Covers x 100 to 219 and y 100 to 120, since the width and height count the first pixel.
        const QRect field(100, 100, 120, 21);
        QTest::newRow("left on the same row") << field << QList<QRect>{{20, 104, 40, 13}} << QList<QRect>{} << 0;
        // The labels end at x 34 and x 89; the second is closer to the field's edge at 100.
        QTest::newRow("the nearer of two on the left") << field << QList<QRect>{{5, 104, 30, 13}, {50, 104, 40, 13}} << QList<QRect>{} << 1;
        // The control covers x 40 to 89, between the label's end at 34 and the field.
        QTest::newRow("left but a control between") << field << QList<QRect>{{5, 104, 30, 13}} << QList<QRect>{{40, 100, 50, 21}} << -1;
        // The label's first pixel row, 120, is the field's last one, and this single shared row is
        // enough. Starting at 121, as in the next case, they share none.
        QTest::newRow("left, rows touch at the bottom edge") << field << QList<QRect>{{20, 120, 40, 13}} << QList<QRect>{} << 0;
        QTest::newRow("left, one pixel below the field") << field << QList<QRect>{{20, 121, 40, 13}} << QList<QRect>{} << -1;
        // The label covers x 90 to 129 and so reaches into the field.
        QTest::newRow("overlapping the field is not left of it") << field << QList<QRect>{{90, 104, 40, 13}} << QList<QRect>{} << -1;
        QTest::newRow("right of the field") << field << QList<QRect>{{230, 104, 40, 13}} << QList<QRect>{} << -1;
        QTest::newRow("above, small gap") << field << QList<QRect>{{100, 84, 60, 13}} << QList<QRect>{} << 0;
        // The label ends at 79 + 13 = 92, which leaves 8 free pixel rows before the field's top at
        // 100. From 78 it ends at 91 and leaves 9, one too many.
        QTest::newRow("above, gap of 8") << field << QList<QRect>{{100, 79, 60, 13}} << QList<QRect>{} << 0;
        QTest::newRow("above, gap of 9") << field << QList<QRect>{{100, 78, 60, 13}} << QList<QRect>{} << -1;
        // The gap of 3 would do, but the label starts at x 240, beyond the field's right edge.
        QTest::newRow("above, other column") << field << QList<QRect>{{240, 84, 60, 13}} << QList<QRect>{} << -1;
        // The left edges may differ by up to 16 pixels: 116 against 100 still counts, 117 does
        // not.
        QTest::newRow("above, shifted 16") << field << QList<QRect>{{116, 84, 60, 13}} << QList<QRect>{} << 0;
        QTest::newRow("above, shifted 17") << field << QList<QRect>{{117, 84, 60, 13}} << QList<QRect>{} << -1;
        // The label above comes first in the list, so an answer of 1 shows that position decides
        // and not order.
        QTest::newRow("left wins over above") << field << QList<QRect>{{100, 84, 60, 13}, {20, 104, 40, 13}} << QList<QRect>{} << 1;
        QTest::newRow("no label") << field << QList<QRect>{} << QList<QRect>{} << -1;
    }
    void theDescribingLabel()
    {
        QFETCH(QRect, field);
        QFETCH(QList<QRect>, labels);
        QFETCH(QList<QRect>, others);
        QFETCH(int, expected);
        // The result is an index into the labels or empty; empty becomes -1 to match the table.
        const auto found = mask::describinglabel(field, {labels.begin(), labels.end()}, {others.begin(), others.end()});
        QCOMPARE(found ? int(*found) : -1, expected);
    }

    // Announcing the change goes over the accessibility bus: tests/e2e/accessibility.sh.
    void theStatusIsReadable()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask({});
        Tmain w(dir.path());
        for (const char *state : {"Connecting...", "Aktiv", "Verbindungsversuch in 5 s"}) {
            w.statuspanel->setCaption(QString::fromLatin1(state));
            // Asks again after each change, so the name has to follow the caption and not keep the
            // first one.
            QCOMPARE(QAccessible::queryAccessibleInterface(w.statuspanel)->text(QAccessible::Name),
                     QString::fromLatin1(state));
        }
    }

    // Tab moves within the grid and within a row of controls, never trapping the keyboard.
    void noKeyboardTrap()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask(sampleMask());
        Tmain w(dir.path());
        // Rows for the grid, as after a refresh.
        QStandardItemModel rows(2, 2);
        // Four cells are enough: a step within a row, the end of a row and the last cell of the
        // grid.
        w.DBGrid1->setModel(&rows);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.DBGrid1->setFocus(Qt::TabFocusReason);
        w.DBGrid1->setCurrentIndex(rows.index(0, 0));
        QTest::keyClick(w.DBGrid1, Qt::Key_Tab);
        QCOMPARE(w.DBGrid1->currentIndex(), rows.index(0, 1)); // within the grid
        QVERIFY(w.DBGrid1->hasFocus());
        QTest::keyClick(w.DBGrid1, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.pat_save_button)); // Ctrl+Tab leaves
        w.DBGrid1->setFocus(Qt::TabFocusReason);
        w.DBGrid1->setCurrentIndex(rows.index(1, 1));
        QTest::keyClick(w.DBGrid1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.pat_save_button)); // the last cell leaves
        // Tab twice after choosing a row leaves the grid on that row: it never moves
        // to the next deployment; Shift+Tab leaves from the row's first cell.
        for (const auto &[key, modifiers] : {std::pair{Qt::Key_Tab, Qt::NoModifier}, std::pair{Qt::Key_Backtab, Qt::ShiftModifier}}) {
            w.DBGrid1->setFocus(Qt::TabFocusReason);
            // Starts at the end of the row that leaves one step inside it: Tab goes from column 0
            // to 1, Shift+Tab from 1 to 0. The second key then has to leave the grid.
            w.DBGrid1->setCurrentIndex(rows.index(0, key == Qt::Key_Tab ? 0 : 1));
            QTest::keyClick(w.DBGrid1, key, modifiers);
            // Goes to whatever has the focus by then, as a real key press would, and not to the
            // grid by force.
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            QCOMPARE(w.DBGrid1->currentIndex().row(), 0);
            QVERIFY(!w.DBGrid1->hasFocus());
        }
        // The memo takes Return as a line break and Tab as the way on.
        auto *memo = qobject_cast<QPlainTextEdit *>(w.components().find("pverletzungen"));
        memo->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(memo, QStringLiteral("a"));
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClick(memo, Qt::Key_Tab);
        // Return added one line break, which memoText gives as "\r\n", and Tab left no character
        // behind.
        QCOMPARE(ui::memoText(memo), QStringLiteral("a\r\n"));
        QCOMPARE(QApplication::focusWidget(), w.components().find("pbemerkung"));
        // The model is declared after the window and so is destroyed before it; the grid lets go
        // of it first.
        w.DBGrid1->setModel(nullptr);
    }
};

// Runs the private slots as tests, theDescribingLabel once for each row of its _data slot. The moc
// output is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstAccess)
#include "tst_access.moc"
