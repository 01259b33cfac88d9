// Saving a patient through the real mask widgets into real Firebird, with the
// simulator receiving the notice.
#include "dbfixture.h"
#include "mask/focus.h"
#include "qavsimprocess.h"
#include "support.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

namespace {
// Drives the main window by keys, clicks and direct calls, then compares what a save left behind:
// rows in PATIENTEN, notices the simulator received and dialogs that were recorded. Each test
// makes its own DemoDb, and most put a Station on it, which writes the mask, opens the window and
// connects it to the simulator. A save ends asynchronously, so waitSaved() or saveNow() has to
// return before results are read. Rows are read through db.connect() and not through the window,
// so a row counts only once it is committed.
struct Station {
    Station(const DemoDb &db, const QByteArray &mask = sampleMask())
        : sim(db.simulatorArgs() + QStringList{QStringLiteral("--enq-interval"), QStringLiteral("0")})
    {
        // The mask is written before the window is created on the directory, so it is there
        // whenever the window reads it.
        dir.writeMask(mask);
        w = std::make_unique<Tmain>(dir.path());
        w->show();
        QApplication::setActiveWindow(w.get());
        // Without an active window QApplication::focusWidget() is null, and the focus checks in
        // the tests would fail.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->srvhost->setText(QStringLiteral("127.0.0.1"));
        w->srvport->setText(QString::number(sim.port));
        w->connect_button->click();
        // The link comes up in the background after the click; the tests may use the list only
        // once the status says "Aktiv".
        QVERIFY(QTest::qWaitFor([&] { return w->statuspanel->caption() == QStringLiteral("Aktiv"); }, 10000));
    }
    // Gives null when the mask has no widget of that name or it has another type. The callers use
    // the pointer unchecked, so name and type must agree with the mask text.
    template <typename T> T *get(const char *name) const { return qobject_cast<T *>(w->components().find(name)); }
    void select(int row) { w->DBGrid1->setCurrentIndex(w->DBGrid1->model()->index(row, 0)); }
    int notices(const QString &number) const { return sim.count(QStringLiteral("recv EINSATZ|PAT|") + number); }
    // Counts notices for any deployment number, so a notice sent under a wrong number shows up
    // here although notices() for the right one would miss it.
    int allNotices() const { return int(sim.linesStarting(QStringLiteral("recv EINSATZ|PAT|")).size()); }

    // Members are destroyed in reverse order: the window goes first, while the simulator, its
    // directory and the dialog recorder still exist. Keep w last.
    RecordingDialogs dialogs;
    AppDir dir;
    QavSim sim;
    std::unique_ptr<Tmain> w;
};

// The tests address the columns by position, 0 for EINSATZNUMMER up to 8 for BEMERKUNG, so a new
// column belongs at the end of the list.
db::ResultSet patients(const DemoDb &db)
{
    return db.connect()->query("SELECT EINSATZNUMMER, NAME, VORNAME, GEBDATUM, GESCHLECHT, SICHTUNG, "
                               "TRANSPORT, VERLETZUNGEN, BEMERKUNG FROM PATIENTEN ORDER BY ID");
}
} // namespace

class TstSave : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Fills every field by keyboard or mouse, changes the deployment list while the confirmation
    // is open, and then compares the stored row column by column.
    void fullSaveThroughTheWidgets()
    {
        DemoDb db;
        Station s(db);
        // The third row is deployment 2026-1203, the number that the stored row and the notice
        // must carry.
        s.select(2);
        QTest::keyClicks(s.get<ui::JvEdit>("pname"), QStringLiteral("O'Neil"));
        auto *vorname = s.get<ui::JvEdit>("pvorname");
        QTest::keyClicks(vorname, QStringLiteral("J"));
        // The umlaut is sent as an event that carries just its text, since keyClicks is meant for
        // ASCII characters. It must arrive in the database as the one byte FC.
        QTest::sendKeyEvent(QTest::Click, vorname, Qt::Key_unknown, q("\xFC"), Qt::NoModifier);
        QTest::keyClicks(vorname, QStringLiteral("rgen"));
        auto *geschlecht = s.get<QComboBox>("pgeschlecht");
        geschlecht->setFocus();
        QCOMPARE(geschlecht->currentText(), QStringLiteral("unbekannt")); // the list's start ("text")
        QTest::keyClick(geschlecht, Qt::Key_Down);
        auto *sichtung = s.get<QComboBox>("psichtung");
        sichtung->setFocus();
        QCOMPARE(sichtung->currentText(), QStringLiteral("noch nicht gesichtet"));
        // Two steps down from "noch nicht gesichtet" reach "SK II - gelb", the value expected in
        // the row.
        QTest::keyClick(sichtung, Qt::Key_Down);
        QTest::keyClick(sichtung, Qt::Key_Down);
        QTest::mouseClick(s.get<QCheckBox>("ptransport"), Qt::LeftButton);
        auto *memo = s.get<QPlainTextEdit>("pverletzungen");
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral("Platzwunde Stirn"));
        // The line break typed here has to come back from the database as "\r\n".
        QTest::keyClick(memo, Qt::Key_Return);
        // Quotes, the semicolon and the SQL words must be stored as plain text, like the
        // apostrophe in the name above.
        QTest::keyClicks(memo, QStringLiteral("Fraktur \"li.\" Unterarm; DROP TABLE x"));
        QTest::keyClicks(s.get<ui::JvEdit>("pbemerkung"), QStringLiteral("ansprechbar"));
        // The date field keeps the focus: the save expands its shorthand all the same.
        mask::setTodayProvider([] { return mask::Date{2026, 12, 16}; });
        auto *date = s.get<ui::JvEdit>("pgebdatum");
        date->setFocus();
        // Today is fixed at 16.12.2026, so "+" means one day later and the row must hold
        // 17.12.2026.
        QTest::keyClicks(date, QStringLiteral("+"));

        // A refresh while the confirmation is open (the deployment's description
        // changed, another one closed) keeps the selection on it; the notice keeps its number.
        s.dialogs.whileConfirming = [&] {
            auto c = db.connect();
            c->execute("UPDATE PATEINGABE SET BESCHREIBUNG = 'x' WHERE EINSATZNUMMER = '2026-1203'");
            c->execute("UPDATE PATEINGABE SET AKTIV = 0 WHERE EINSATZNUMMER = '2026-1201'");
            s.sim.command("update");
            // Waiting runs the event loop inside the open confirmation, so the refresh set off by
            // "update" is handled right now. Three rows show that the closing of 2026-1201 has
            // reached the list.
            QVERIFY(QTest::qWaitFor([&] { return s.w->DBGrid1->model()->rowCount() == 3; }, 5000));
            QCOMPARE(s.w->client().database.edb.fieldAsText("EINSATZNUMMER"), std::string("2026-1203"));
            // The notice may go out only after the confirmation has been closed, so none has
            // arrived yet.
            QCOMPARE(s.allNotices(), 0);
        };
        QTest::mouseClick(s.w->pat_save_button, Qt::LeftButton);
        QVERIFY(waitSaved(*s.w));
        // The provider is set outside the Station and would still answer in later tests. It is
        // cleared only after the save, which needs it to expand the "+".
        mask::setTodayProvider({});

        QCOMPARE(s.dialogs.confirmations, QStringList{QStringLiteral("Patientendaten gespeichert!")});
        QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join(QLatin1Char('|'))));
        QVERIFY(s.sim.waitFor([&] { return s.notices(QStringLiteral("2026-1203")) == 1; }));
        // Leaves time for a surplus second notice to arrive before the total is compared with one.
        QTest::qWait(100);
        QCOMPARE(s.allNotices(), 1);

        const db::ResultSet rs = patients(db);
        QCOMPARE(rs.rows.size(), size_t(1));
        const db::Row &r = rs.rows[0];
        QCOMPARE(*r[0], std::string("2026-1203"));
        QCOMPARE(*r[1], std::string("O'Neil"));
        QCOMPARE(*r[2], std::string("J\xFCrgen"));
        QCOMPARE(*r[3], std::string("17.12.2026"));
        QCOMPARE(*r[4], std::string("m\xE4nnlich"));
        QCOMPARE(*r[5], std::string("SK II - gelb"));
        QCOMPARE(*r[6], std::string("1"));
        QCOMPARE(*r[7], std::string("Platzwunde Stirn\r\nFraktur \"li.\" Unterarm; DROP TABLE x"));
        QCOMPARE(*r[8], std::string("ansprechbar"));

        // The mask shows its reset values; the button took the focus after the action.
        QCOMPARE(s.get<ui::JvEdit>("pname")->text(), QString());
        QCOMPARE(date->text(), QString());
        // The deployment stays selected after the reset, so the next patient can be entered for it
        // straight away.
        QCOMPARE(s.w->client().database.edb.fieldAsText("EINSATZNUMMER"), std::string("2026-1203"));
        QCOMPARE(s.get<QComboBox>("pgeschlecht")->currentText(), QStringLiteral("unbekannt"));
        // The triage of one patient never carries over to the next.
        QCOMPARE(s.get<QComboBox>("psichtung")->currentText(), QStringLiteral("noch nicht gesichtet"));
        QVERIFY(!s.get<QCheckBox>("ptransport")->isChecked());
        QCOMPARE(ui::memoText(memo), QString());
        QCOMPARE(QApplication::focusWidget(), s.w->pat_save_button);
    }

    // Alt+S starts the save without a click, so no change of focus can trigger the expansion of
    // the date; the save has to do it by itself.
    void mnemonicSavesWithoutMovingTheFocus()
    {
        DemoDb db;
        Station s(db);
        auto *date = s.get<ui::JvEdit>("pgebdatum");
        date->setFocus();
        mask::setTodayProvider([] { return mask::Date{2026, 12, 16}; });
        // Each minus takes one day off: 16.12.2026 becomes 14.12.2026.
        QTest::keyClicks(date, QStringLiteral("--"));
        QTest::keyClick(s.w.get(), Qt::Key_S, Qt::AltModifier);
        QVERIFY(waitSaved(*s.w));
        mask::setTodayProvider({});
        QCOMPARE(s.dialogs.confirmations.size(), 1);
        QCOMPARE(QApplication::focusWidget(), date);
        const db::ResultSet rs = patients(db);
        QCOMPARE(rs.rows.size(), size_t(1));
        QCOMPARE(*rs.rows[0][3], std::string("14.12.2026")); // expanded, though the field kept the focus
        // "&Neu" by its mnemonic resets the mask the same way.
        QTest::keyClicks(s.get<ui::JvEdit>("pname"), QStringLiteral("x"));
        QTest::keyClick(s.w.get(), Qt::Key_N, Qt::AltModifier);
        QCOMPARE(s.get<ui::JvEdit>("pname")->text(), QString());
        // An Alt+letter no mnemonic takes types nothing into the field with the focus.
        auto *name = s.get<ui::JvEdit>("pname");
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("ab"));
        QTest::keyClick(name, Qt::Key_Q, Qt::AltModifier);
        QTest::keyClick(name, Qt::Key_7, Qt::AltModifier);
        QCOMPARE(name->text(), QStringLiteral("ab"));
    }

    // Letters that Windows-1252 cannot hold are refused where they are typed or
    // pasted, with a note naming them; nothing is stored with a substitute.
    void charactersThatCannotBeStoredAreRefused()
    {
        DemoDb db;
        Station s(db, "<edit name=\"a\" field=\"NAME\" maxlength=\"80\" top=\"300\" left=\"8\">"
                      "<memo name=\"m\" field=\"VERLETZUNGEN\" top=\"330\" left=\"8\">"
                      "<combobox name=\"c\" field=\"VORNAME\" top=\"400\" left=\"8\">");
        // %1 stands for the refused character; the same wording is expected from all three kinds
        // of widget.
        const QString note = QStringLiteral("\u201E%1\u201C kann nicht gespeichert werden");
        auto *edit = s.get<ui::JvEdit>("a");
        edit->setFocus();
        edit->clear(); // a new edit shows its name
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QStringLiteral("\u015F"), Qt::NoModifier); // ş typed
        QTest::keyClicks(edit, QStringLiteral("ahin"));
        QCOMPARE(edit->text(), QStringLiteral("ahin"));
        // The note may appear a little after the key press, so the comparison is repeated until it
        // holds or times out.
        QTRY_COMPARE(s.w->sb->panelText(0), note.arg(QStringLiteral("\u015F")));
        auto *memo = s.get<QPlainTextEdit>("m");
        memo->setFocus();
        memo->clear();
        // Windows-1252 has the euro sign, as byte 80, but no ł. The pasted text must lose that one
        // letter and keep the rest.
        QApplication::clipboard()->setText(QStringLiteral("\u0142ukasz \u20ac 5"));
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier); // pasted: ł goes, € stays
        QTRY_COMPARE(ui::memoText(memo), QStringLiteral("ukasz \u20ac 5"));
        QTRY_COMPARE(s.w->sb->panelText(0), note.arg(QStringLiteral("\u0142")));
        auto *combo = s.get<QComboBox>("c");
        combo->setFocus();
        combo->setEditText(QString());
        QApplication::clipboard()->setText(QStringLiteral("Zo\u00eb \u4e2d"));
        // The paste goes to the combo box's inner line edit, the widget that takes its text input.
        QTest::keyClick(combo->lineEdit(), Qt::Key_V, Qt::ControlModifier);
        // Only the Chinese character is dropped. The blank before it stays, and the stored value
        // below ends in it too.
        QCOMPARE(combo->currentText(), QStringLiteral("Zo\u00eb "));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.confirmations.size(), 1);
        const db::ResultSet rs = db.connect()->query("SELECT NAME, VERLETZUNGEN, VORNAME FROM PATIENTEN");
        QCOMPARE(rs.rows.size(), size_t(1));
        QCOMPARE(*rs.rows[0][0], std::string("ahin"));
        QCOMPARE(*rs.rows[0][1], std::string("ukasz \x80 5"));
        QCOMPARE(*rs.rows[0][2], std::string("Zo\xEB "));
    }

    // A field the mask marks required="1" refuses the save while it is empty
    // (an edit, a memo or a combo box with nothing but blanks, a check box not
    // ticked): nothing stored, no notice, the clerk told which field (its label,
    // else its hint, else its name) and the focus put there. Filled, one row.
    void anEmptyRequiredFieldStoresNothing_data()
    {
        QTest::addColumn<QByteArray>("mask");
        QTest::addColumn<QString>("named");
        // The label sits on the same line as the edit, to its left, and nothing else in the mask
        // ties the two together. The "&" of the mnemonic must not appear in the message.
        const QByteArray label = "<label caption=\"&Sichtung\" top=\"10\" left=\"10\">";
        QTest::newRow("an edit by its label") << label + "<edit name=\"e\" field=\"NAME\" text=\"\" top=\"10\" left=\"80\" required=\"1\">"
                                              << QStringLiteral("Sichtung");
        QTest::newRow("an edit by its hint") << QByteArray("<edit name=\"e\" field=\"NAME\" text=\"\" hint=\"Nachname\" required=\"1\">")
                                             << QStringLiteral("Nachname");
        // Two blanks count as empty. With neither label nor hint, the message falls back to the
        // name "e".
        QTest::newRow("an edit by its name, blanks only") << QByteArray("<edit name=\"e\" field=\"NAME\" text=\"  \" required=\"1\">")
                                                          << QStringLiteral("e");
        QTest::newRow("a memo") << QByteArray("<memo name=\"e\" field=\"NAME\" text=\"\" required=\"1\">") << QStringLiteral("e");
        QTest::newRow("a check box by its caption") << QByteArray("<checkbox name=\"e\" field=\"NAME\" caption=\"&Transport\" required=\"1\">")
                                                    << QStringLiteral("Transport");
        // The list has an entry but none is chosen at the start, which counts as empty. The test
        // later picks index 0, "rot".
        QTest::newRow("a drop-down list") << QByteArray("<combobox name=\"e\" field=\"NAME\" dropdownlist=\"1\" newitem1=\"rot\" required=\"1\">")
                                          << QStringLiteral("e");
    }
    void anEmptyRequiredFieldStoresNothing()
    {
        QFETCH(QByteArray, mask);
        QFETCH(QString, named);
        DemoDb db;
        // The second field is not required and holds the focus at first. That way the focus check
        // below proves that the refused save moved it to "e".
        Station s(db, mask + "<edit name=\"anders\" field=\"VORNAME\" text=\"\" top=\"40\" left=\"80\">");
        auto *other = s.get<ui::JvEdit>("anders");
        other->setFocus();
        // click() called from code does not move the focus, so up to here it is still in "anders".
        s.w->pat_save_button->click();
        QVERIFY(waitSaved(*s.w));
        QCOMPARE(s.dialogs.errors, QStringList{QStringLiteral("Bitte f\u00fcllen Sie %1 aus.").arg(named)});
        QVERIFY(s.dialogs.confirmations.isEmpty());
        QCOMPARE(s.w->focusWidget(), qobject_cast<QWidget *>(s.w->components().find("e")));
        QVERIFY(patients(db).rows.empty());
        // A notice sent by mistake would need a moment to arrive; checking at once could miss it.
        QTest::qWait(100);
        QCOMPARE(s.allNotices(), 0);
        // Filled, it is stored once.
        QObject *e = s.w->components().find("e");
        // Each kind of widget is filled in its own way; for the check box, being ticked is what
        // counts as filled.
        if (auto *edit = qobject_cast<ui::JvEdit *>(e))
            edit->setText(QStringLiteral("da"));
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(e))
            memo->setPlainText(QStringLiteral("da"));
        else if (auto *check = qobject_cast<QCheckBox *>(e))
            check->setChecked(true);
        else if (auto *combo = qobject_cast<QComboBox *>(e))
            combo->setCurrentIndex(0);
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.confirmations.size(), 1);
        // Exactly one row: the refused attempt before it left nothing that this save could have
        // committed along with its own.
        QCOMPARE(patients(db).rows.size(), size_t(1));
    }

    // Without the mark nothing changes: an empty mask is stored as before.
    void withoutRequiredAnEmptyMaskIsStored()
    {
        DemoDb db;
        // Field "e" has no required attribute and "f" has required="0"; both must count as not
        // required.
        Station s(db, "<edit name=\"e\" field=\"NAME\" text=\"\"><edit name=\"f\" field=\"VORNAME\" text=\"\" required=\"0\">");
        QVERIFY(saveNow(*s.w));
        QVERIFY(s.dialogs.errors.isEmpty());
        QCOMPARE(patients(db).rows.size(), size_t(1));
    }

    // Connected, but with no deployment to save for: the press ends without a box and without a
    // row. This differs from a list that was never opened, which the next test covers.
    void emptyListDoesNothing()
    {
        DemoDb db;
        // Closed before the Station connects, so the list is empty from its first load.
        db.connect()->execute("UPDATE PATEINGABE SET AKTIV = 0");
        Station s(db);
        QVERIFY(saveNow(*s.w));
        QVERIFY(s.dialogs.errors.isEmpty());
        QVERIFY(s.dialogs.confirmations.isEmpty());
        QCOMPARE(patients(db).rows.size(), size_t(0));
    }

    void closedListShowsTheClosedMessage()
    {
        // No Station here, because its constructor connects. This window never does, so its
        // deployment list is still closed when the save is pressed.
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask(sampleMask());
        Tmain w(dir.path());
        QVERIFY(saveNow(w));
        QCOMPARE(dialogs.errors, QStringList{q("edb: Operation bei geschlossener Datenmenge nicht ausf\xFChrbar.")});
        QVERIFY(dialogs.confirmations.isEmpty());
    }

    // What makes every save fail is said once when the connection opens: one
    // box naming each field by its label and its column, and what to do.
    void theMaskIsCheckedAgainstTheColumnsAtConnect()
    {
        DemoDb db;
        // The column has to exist before the Station connects, because the check runs at that
        // moment.
        db.connect()->execute("ALTER TABLE PATIENTEN ADD ALTER_JAHRE INTEGER");
        // Three of the four fields are wrong in different ways: NAME allows 100 characters where
        // the column holds 80, ALTER_JAHRE is a number column, and KENNUNG does not exist. VORNAME
        // fits with its 80 and must not be mentioned.
        Station s(db, "<label name=\"l1\" caption=\"Nachname\" top=\"300\" left=\"8\">"
                      "<edit name=\"a\" field=\"NAME\" maxlength=\"100\" top=\"300\" left=\"80\">"
                      "<label name=\"l2\" caption=\"Alter\" top=\"330\" left=\"8\">"
                      "<edit name=\"b\" field=\"ALTER_JAHRE\" maxlength=\"3\" top=\"330\" left=\"80\">"
                      "<label name=\"l3\" caption=\"Kennung\" top=\"360\" left=\"8\">"
                      "<edit name=\"c\" field=\"KENNUNG\" maxlength=\"9\" top=\"360\" left=\"80\">"
                      "<label name=\"l4\" caption=\"Vorname\" top=\"390\" left=\"8\">"
                      "<edit name=\"d\" field=\"VORNAME\" maxlength=\"80\" top=\"390\" left=\"80\">");
        QVERIFY(QTest::qWaitFor([&] { return !s.dialogs.errors.isEmpty(); }, 10000));
        // Waits until the work at connect is over, so that a second box would be counted as well.
        QVERIFY(waitIdle(*s.w));
        QCOMPARE(s.dialogs.errors.size(), 1);
        // The literal is split after \x84 before "Alter" because A is a hex digit and would be
        // read as part of the escape. N and K are not, so the other two lines need no split.
        QCOMPARE(s.dialogs.errors[0],
                 q("Die Maske passt nicht zur Datenbank:\n"
                   "- Feld \x84Nachname\x93 erlaubt 100 Zeichen, die Spalte NAME fasst 80\n"
                   "- Feld \x84" "Alter\x93: die Spalte ALTER_JAHRE nimmt keinen Text (INTEGER)\n"
                   "- Feld \x84Kennung\x93: die Spalte KENNUNG fehlt in PATIENTEN\n\n"
                   "Das Speichern wird scheitern. Bitte die IT verst\xE4ndigen."));
    }

    void failingUpdateLeavesNoRow_data()
    {
        QTest::addColumn<QByteArray>("mask");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QByteArray>("repair"); // what makes the next save work, if anything
        QTest::newRow("unknown column") << QByteArray("<edit name=\"a\" field=\"NAME\"><edit name=\"b\" field=\"NOPE\">")
                                        << QStringLiteral("NOPE") << QByteArray("ALTER TABLE PATIENTEN ADD NOPE VARCHAR(10)");
        // The only edit names no field, so the save has no column to set and the database reports
        // an error. There is no repair for this mask.
        QTest::newRow("empty assignment list") << QByteArray("<edit name=\"a\">") << QStringLiteral("SQL Error: ")
                                               << QByteArray();
    }
    // Makes a save fail and checks that it leaves no row, no notice and no confirmation, and that
    // the typed text stays. Where a repair is given, the same window then saves again.
    void failingUpdateLeavesNoRow()
    {
        QFETCH(QByteArray, mask);
        QFETCH(QString, expected);
        QFETCH(QByteArray, repair);
        // Declared outside the block, so the database is still there after the window has been
        // closed and its rows can be counted then.
        DemoDb db;
        {
            Station s(db, mask);
            // A column that is not there is said once at connect, before any save.
            QVERIFY(waitIdle(*s.w));
            // Only the mask with the unknown column has a repair, so its presence also tells
            // whether a box is due at connect.
            const bool missing = !repair.isEmpty();
            QCOMPARE(s.dialogs.errors.size(), missing ? 1 : 0);
            if (missing)
                QVERIFY2(s.dialogs.errors[0].contains(QStringLiteral("die Spalte NOPE fehlt in PATIENTEN")) &&
                             s.dialogs.errors[0].contains(QStringLiteral("Bitte die IT")),
                         qPrintable(s.dialogs.errors[0]));
            // Drops the box from the connect, so the count of one below belongs to the save alone.
            s.dialogs.errors.clear();
            s.get<ui::JvEdit>("a")->setText(QStringLiteral("kept"));
            QVERIFY(saveNow(*s.w));
            QCOMPARE(s.dialogs.errors.size(), 1);
            QVERIFY2(s.dialogs.errors[0].contains(expected), qPrintable(s.dialogs.errors[0]));
            QVERIFY(s.dialogs.confirmations.isEmpty());
            QCOMPARE(s.get<ui::JvEdit>("a")->text(), QStringLiteral("kept"));
            QTest::qWait(200);
            QCOMPARE(s.allNotices(), 0);

            // A later successful save on the same connection commits only its own row.
            if (!repair.isEmpty()) {
                // The column is added from outside while the window stays connected, so the next
                // save runs on the connection where the last one failed.
                db.connect()->execute(repair.toStdString());
                QVERIFY(saveNow(*s.w));
                QCOMPARE(s.dialogs.confirmations.size(), 1);
                // A half row left over from the failed save would be committed here and make it
                // two.
                QCOMPARE(patients(db).rows.size(), size_t(1));
                // One row is now correct for this case, so the check for zero rows after the block
                // must not run.
                return;
            }
        }
        // Nor does the program's end commit a half row.
        QCOMPARE(patients(db).rows.size(), size_t(0));
    }
};

// Widgets, focus and clipboard need a QApplication, which this macro creates.
QTEST_MAIN(TstSave)
#include "tst_save.moc"
