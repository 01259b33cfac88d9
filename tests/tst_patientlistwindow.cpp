// The deployment's patients on the real window: Strg+F opens the list with
// the chosen deployment's rows, headed by the mask's labels, newest first;
// the filter has the focus and filters as the clerk types; Up/Down move,
// Esc closes; the status bar says how many patients the deployment holds;
// a save of this station reads the open list again; an unreachable database
// is said and the rows last read stay.
#include "app/patientlistwindow.h"
#include "relayed.h"
#include "ui/widgets.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

namespace {
const QByteArray twoFields = "<label name=\"ln\" caption=\"Nachname\" left=\"8\" top=\"300\" width=\"60\" height=\"13\">"
                             "<edit name=\"e\" field=\"NAME\" left=\"72\" top=\"296\" width=\"150\" height=\"21\">"
                             "<label name=\"lv\" caption=\"Vorname\" left=\"236\" top=\"300\" width=\"60\" height=\"13\">"
                             "<edit name=\"v\" field=\"VORNAME\" left=\"305\" top=\"296\" width=\"150\" height=\"21\">";

QStringList column(QTableView *t, int c)
{
    QStringList out;
    for (int r = 0; r < t->model()->rowCount(); ++r)
        out << t->model()->index(r, c).data().toString();
    return out;
}
} // namespace

class TstPatientListWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findsThePatientsOfTheChosenDeployment()
    {
        REQUIRE_SERVER();
        Relayed r(twoFields);
        Session &s = r.s;
        for (const char *name : {"M\xFCller", "Schmidt", "M\xFCllerova"}) {
            edit(s)->setText(q(name));
            edit(s, "v")->setText(QStringLiteral("Hans"));
            QVERIFY(saveNow(*s.w));
        }
        QCOMPARE(s.dialogs.confirmations.size(), 3);
        // The count follows this station's saves with the list still closed.
        QVERIFY(QTest::qWaitFor(
            [&] { return s.w->sb->standing(QStringLiteral("sbCount")) == QStringLiteral("3 Patienten im Einsatz"); },
            10000));

        s.w->show();
        s.w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.w.get()));
        edit(s)->setFocus(Qt::OtherFocusReason); // from a field of the mask, as a clerk types
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : s.w.get(), Qt::Key_F,
                        Qt::ControlModifier);
        PatientListWindow *list = s.w->patientList();
        QVERIFY(list && list->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return list->count() == 3; }, 10000));
        QCOMPARE(list->table->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Nachname"));
        QCOMPARE(list->table->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Vorname"));
        QCOMPARE(column(list->table, 1), (QStringList{q("M\xFCllerova"), QStringLiteral("Schmidt"), q("M\xFCller")}));
        QCOMPARE(list->state->text(), QStringLiteral("3 Patienten im Einsatz"));
        QCOMPARE(s.w->sb->standing(QStringLiteral("sbCount")), QStringLiteral("3 Patienten im Einsatz"));
        QCOMPARE(QApplication::focusWidget(), list->filter);

        // Filtered as typed: an umlaut as typed, case folded, each word somewhere.
        list->filter->insert(q("m\xFCller")); // typed (QTest types ASCII keys only)
        QCOMPARE(list->shown(), 2);
        QCOMPARE(list->state->text(), QStringLiteral("2 von 3 Patienten im Einsatz"));
        list->filter->setText(QStringLiteral("hans schmi"));
        QCOMPARE(column(list->table, 1), QStringList{QStringLiteral("Schmidt")});
        list->filter->clear();
        QCOMPARE(list->shown(), 3);

        // The row chosen stays chosen when the filter changes; Up and Down
        // from the filter move through the rows (no further than the last);
        // Enter says which.
        QCOMPARE(list->table->currentIndex().data().toString(), list->table->model()->index(1, 0).data().toString());
        QTest::keyClick(list->filter, Qt::Key_Down);
        QTest::keyClick(list->filter, Qt::Key_Down);
        QCOMPARE(list->table->currentIndex().row(), 2);
        QTest::keyClick(list->filter, Qt::Key_Up);
        QCOMPARE(list->table->currentIndex().row(), 1);
        std::string chosen;
        connect(list, &PatientListWindow::chosen, this, [&](const std::string &id) { chosen = id; });
        const QString chosenName = list->table->model()->index(1, 1).data().toString();
        QTest::keyClick(list->filter, Qt::Key_Return);
        QCOMPARE(QString::fromStdString(chosen), list->table->model()->index(1, 0).data().toString());
        // ... and opens it in the mask (as a correction, tst_correction); "Neu" leaves it.
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.correcting(); }, 10000));
        QCOMPARE(edit(s)->text(), chosenName);
        s.w->patneu->click();
        s.w->openPatientList();
        QVERIFY(QTest::qWaitFor([&] { return list->isVisible() && list->count() == 3; }, 10000));

        // A save of this station reads the open list again.
        edit(s)->setText(QStringLiteral("Neumann"));
        QVERIFY(saveNow(*s.w));
        QVERIFY(QTest::qWaitFor([&] { return list->count() == 4; }, 10000));
        QCOMPARE(s.w->sb->standing(QStringLiteral("sbCount")), QStringLiteral("4 Patienten im Einsatz"));

        // The database away: said, the rows last read stay.
        r.proxy.setDown(true);
        s.w->openPatientList();
        QVERIFY(QTest::qWaitFor([&] { return list->state->text().contains(QStringLiteral("Stand von")); }, 10000));
        QCOMPARE(list->count(), 4);
        r.proxy.setDown(false);

        QTest::keyClick(list->filter, Qt::Key_Escape);
        QVERIFY(!list->isVisible());
        QVERIFY(s.dialogs.errors.isEmpty());
    }
};

QTEST_MAIN(TstPatientListWindow)
#include "tst_patientlistwindow.moc"
