// A tag number registered twice, on the real window: a new patient whose
// unique="1" value the deployment holds already is not stored until the clerk
// says so ("Nein" is the default), may open the one stored instead, and a
// kept patient is stored without a question and marked "doppelt" in the list.
#include "app/patientlistwindow.h"
#include "relayed.h"
#include "ui/widgets.h"

namespace {
const QByteArray tagged = "<label name=\"ln\" caption=\"Nachname\" left=\"8\" top=\"300\" width=\"60\" height=\"13\">"
                          "<edit name=\"e\" field=\"NAME\" left=\"72\" top=\"296\" width=\"150\" height=\"21\">"
                          "<label name=\"lv\" caption=\"Vorname\" left=\"236\" top=\"300\" width=\"60\" height=\"13\">"
                          "<edit name=\"v\" field=\"VORNAME\" left=\"305\" top=\"296\" width=\"150\" height=\"21\">"
                          "<label name=\"lk\" caption=\"Karte\" left=\"8\" top=\"330\" width=\"60\" height=\"13\">"
                          "<edit name=\"k\" field=\"ANHAENGEKARTE\" unique=\"1\" left=\"72\" top=\"326\" width=\"60\" "
                          "height=\"21\">";

int rows(const DemoDb &db, const char *where = "1 = 1")
{
    return std::stoi(*db.connect()->query(std::string("SELECT COUNT(*) FROM PATIENTEN WHERE ") + where).rows[0][0]);
}

void type(Session &s, const char *name, const char *vorname, const char *tag)
{
    edit(s)->setText(q(name));
    edit(s, "v")->setText(q(vorname));
    edit(s, "k")->setText(q(tag));
}
} // namespace

class TstDuplicate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aTagNumberTwiceIsAskedAbout()
    {
        REQUIRE_SERVER();
        Relayed r(tagged);
        Session &s = r.s;
        type(s, "M\xFCller", "Hans", "4711");
        QVERIFY(saveNow(*s.w));
        QVERIFY(s.dialogs.questions.isEmpty());

        // Return (the default) and Esc: nothing stored, the mask keeps the patient.
        type(s, "Meier", "Jo", "4711");
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.questions, QStringList{q("Ein Patient mit Karte 4711 ist in diesem Einsatz bereits erfasst "
                                                   "(M\xFCller, Hans). Trotzdem speichern?")});
        QCOMPARE(s.dialogs.choiceButtons.back(), (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein"),
                                                              q("&Vorhandenen \xF6" "ffnen")}));
        QCOMPARE(rows(r.db), 1);
        QCOMPARE(edit(s)->text(), QStringLiteral("Meier"));

        // "Ja": stored anyway.
        s.dialogs.choices = {0};
        QVERIFY(saveNow(*s.w));
        QCOMPARE(rows(r.db, "ANHAENGEKARTE = '4711'"), 2);
        QCOMPARE(s.dialogs.confirmations.size(), 2);

        // "Vorhandenen öffnen": the first one, as a correction; nothing stored.
        type(s, "Schulz", "Udo", "4711");
        s.dialogs.choices = {2};
        QVERIFY(saveNow(*s.w));
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.correcting(); }, 10000));
        QCOMPARE(edit(s)->text(), q("M\xFCller"));
        QCOMPARE(rows(r.db), 2);
        s.w->patneu->click();

        // No tag at all: no question.
        const int asked = int(s.dialogs.questions.size());
        type(s, "Lang", "Eva", "");
        QVERIFY(saveNow(*s.w));
        QCOMPARE(int(s.dialogs.questions.size()), asked);
        QCOMPARE(rows(r.db), 3);
    }

    void aKeptDuplicateIsStoredAndMarked()
    {
        REQUIRE_SERVER();
        Relayed r(tagged);
        Session &s = r.s;
        type(s, "Roth", "Ina", "12");
        QVERIFY(saveNow(*s.w));
        // The database away: kept with "Ja", and stored by the drain without a question.
        r.proxy.setDown(true);
        type(s, "Roth", "Ina", "12");
        s.dialogs.answers = {true};
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.w->client().journal.waiting(), 1);
        r.proxy.setDown(false);
        s.w->client().desk.drain();
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().journal.waiting() == 0; }, 20000));
        QCOMPARE(rows(r.db, "ANHAENGEKARTE = '12'"), 2);
        QCOMPARE(s.dialogs.questions.size(), 1); // only the keep

        type(s, "Neu", "Ole", "13");
        QVERIFY(saveNow(*s.w));
        s.w->show();
        s.w->openPatientList();
        PatientListWindow *list = s.w->patientList();
        QVERIFY(QTest::qWaitFor([&] { return list->count() == 3; }, 10000));
        const QAbstractItemModel *m = list->table->model();
        const int last = m->columnCount() - 1;
        QCOMPARE(m->headerData(last, Qt::Horizontal).toString(), QStringLiteral("Hinweis"));
        QStringList marks;
        for (int row = 0; row < m->rowCount(); ++row)
            marks << m->index(row, last).data().toString();
        QCOMPARE(marks, (QStringList{QString(), QStringLiteral("doppelt"), QStringLiteral("doppelt")}));
    }
};

QTEST_MAIN(TstDuplicate)
#include "tst_duplicate.moc"
