// Correcting a stored patient on the real window: opened from the list, the
// mask shows the row and the status bar says it is a correction; the save
// changes that row (never adds one) only while it holds what was loaded; a
// row another station changed meanwhile is named field by field and may be
// reloaded; a row gone is never stored anew; a client killed in the middle
// restores the correction; a value the mask cannot show stays as stored.
#include "app/patientlistwindow.h"
#include "relayed.h"
#include "ui/widgets.h"

namespace {
// A surname, a first name, and a short field (a value stored longer cannot show whole).
const QByteArray threeFields = "<label name=\"ln\" caption=\"Nachname\" left=\"8\" top=\"300\" width=\"60\" height=\"13\">"
                        "<edit name=\"e\" field=\"NAME\" left=\"72\" top=\"296\" width=\"150\" height=\"21\">"
                        "<label name=\"lv\" caption=\"Vorname\" left=\"236\" top=\"300\" width=\"60\" height=\"13\">"
                        "<edit name=\"v\" field=\"VORNAME\" left=\"305\" top=\"296\" width=\"150\" height=\"21\">"
                        "<label name=\"ls\" caption=\"Sichtung\" left=\"8\" top=\"330\" width=\"60\" height=\"13\">"
                        "<edit name=\"s\" field=\"SICHTUNG\" maxlength=\"3\" left=\"72\" top=\"326\" width=\"60\" "
                        "height=\"21\">";

struct Stored {
    std::string id, name, vorname, sichtung;
    int rows = 0;
};

Stored row(const DemoDb &db, const std::string &id)
{
    const auto c = db.connect();
    Stored out;
    out.rows = std::stoi(*c->query("SELECT COUNT(*) FROM PATIENTEN").rows[0][0]);
    const db::ResultSet rs = c->query("SELECT ID, NAME, VORNAME, SICHTUNG FROM PATIENTEN WHERE ID = ?", {id});
    if (rs.rows.empty())
        return out;
    out.id = rs.rows[0][0].value_or("");
    out.name = rs.rows[0][1].value_or("<null>");
    out.vorname = rs.rows[0][2].value_or("<null>");
    out.sichtung = rs.rows[0][3].value_or("<null>");
    return out;
}

std::string insertRow(const DemoDb &db, const char *name, const char *vorname, const char *sichtung)
{
    const auto c = db.connect();
    const db::ResultSet rs = c->query(
        "INSERT INTO PATIENTEN (EINSATZNUMMER, NAME, VORNAME, SICHTUNG) VALUES ('2026-1201', ?, ?, ?) RETURNING ID",
        {std::string(name), vorname ? db::Value(std::string(vorname)) : db::Value(), std::string(sichtung)});
    c->commitRetaining();
    return *rs.rows[0][0];
}

void otherStation(const DemoDb &db, const std::string &sql, const std::string &id)
{
    const auto c = db.connect();
    c->execute(sql, {id});
}

bool opened(Session &s, const std::string &id)
{
    s.w->openCorrectionOf(id);
    return QTest::qWaitFor([&] { return s.w->client().desk.correcting(); }, 10000) && waitIdle(*s.w);
}

QString correctionPanel(Session &s) { return s.w->sb->standing(QStringLiteral("sbCorrection")); }
} // namespace

class TstCorrection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aCorrectionChangesItsRowOnly()
    {
        REQUIRE_SERVER();
        Relayed r(threeFields);
        Session &s = r.s;
        // NULL in the row reads as the empty text, and the guard takes it so.
        const std::string id = insertRow(r.db, "M\xFCller", nullptr, "rot");
        const int before = row(r.db, id).rows;

        QVERIFY(opened(s, id));
        QCOMPARE(edit(s)->text(), q("M\xFCller"));
        QCOMPARE(edit(s, "v")->text(), QString());
        QCOMPARE(correctionPanel(s), q(("Korrektur: Patient ID " + id + " (M\xFCller, )").c_str()));
        {
            // Too narrow for the whole text, the panel still names the row.
            auto *panel = s.w->sb->findChild<QLabel *>(QStringLiteral("sbCorrection"));
            QVERIFY(panel && !panel->isHidden());
            s.w->show();
            QVERIFY(QTest::qWaitForWindowExposed(s.w.get()));
            // The window keeps its mask's size; its status bar is made narrow.
            const QSize size = s.w->sb->size();
            s.w->sb->setPanelText(0, QStringLiteral("Eine lange Meldung, die den meisten Platz der Statusleiste braucht"));
            s.w->sb->resize(360, size.height());
            const QString shortForm = q(("Korrektur: Patient ID " + id).c_str());
            QVERIFY2(panel->text().startsWith(shortForm), qPrintable(panel->text()));
            QVERIFY(panel->width() >= QFontMetrics(panel->font()).horizontalAdvance(shortForm));
            QCOMPARE(panel->accessibleName(), correctionPanel(s));
            s.w->sb->setPanelText(0, QString());
            s.w->sb->resize(1200, size.height());
            QTRY_COMPARE(panel->text(), correctionPanel(s));
            s.w->sb->resize(size);
        }
        edit(s, "v")->setText(QStringLiteral("Hans"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.confirmations, QStringList{QStringLiteral("Patientendaten gespeichert!")});
        const Stored after = row(r.db, id);
        QCOMPARE(after.rows, before);
        QCOMPARE(after.vorname, std::string("Hans"));
        QCOMPARE(after.name, std::string("M\xFC" "ller"));
        QVERIFY(correctionPanel(s).isEmpty());
        QVERIFY(!s.w->client().desk.correcting());
        QCOMPARE(edit(s)->text(), QString());
        // The server hears of new patients only.
        QTest::qWait(300);
        QVERIFY(notices(s).isEmpty());

        // "Neu" leaves a correction and changes nothing.
        QVERIFY(opened(s, id));
        edit(s)->setText(QStringLiteral("Irrtum"));
        s.w->patneu->click();
        QVERIFY(correctionPanel(s).isEmpty());
        QCOMPARE(row(r.db, id).name, std::string("M\xFC" "ller"));
        QVERIFY(s.dialogs.errors.isEmpty());
    }

    void aRowChangedMeanwhileIsNeverOverwritten()
    {
        REQUIRE_SERVER();
        Relayed r(threeFields);
        Session &s = r.s;
        const std::string id = insertRow(r.db, "Schmidt", "Eva", "gr");
        QVERIFY(opened(s, id));
        edit(s, "v")->setText(QStringLiteral("Evelyn"));
        otherStation(r.db, "UPDATE PATIENTEN SET NAME = 'Schmitt' WHERE ID = ?", id);

        s.dialogs.answers = {false}; // not reloaded: nothing changes
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.questions.size(), 1);
        const QString asked = s.dialogs.questions.front();
        QVERIFY2(asked.contains(QStringLiteral("Nachname: war \"Schmidt\", jetzt \"Schmitt\", Ihre Eingabe \"Schmidt\"")),
                 qPrintable(asked));
        QVERIFY2(!asked.contains(QStringLiteral("Vorname:")), qPrintable(asked)); // the other station left it
        QCOMPARE(row(r.db, id).vorname, std::string("Eva"));
        QVERIFY(s.w->client().desk.correcting());

        // Again, reloaded: the field the clerk left takes theirs, the clerk's change is applied.
        s.dialogs.answers = {true};
        QVERIFY(saveNow(*s.w));
        QCOMPARE(edit(s)->text(), QStringLiteral("Schmitt"));
        QCOMPARE(edit(s, "v")->text(), QStringLiteral("Evelyn"));
        QVERIFY(saveNow(*s.w));
        const Stored after = row(r.db, id);
        QCOMPARE(after.name, std::string("Schmitt"));
        QCOMPARE(after.vorname, std::string("Evelyn"));
        QCOMPARE(s.dialogs.confirmations.size(), 1);

        // A row deleted meanwhile: nothing is stored anew, the correction is set aside.
        const int rows = row(r.db, id).rows;
        QVERIFY(opened(s, id));
        edit(s, "v")->setText(QStringLiteral("Eve"));
        otherStation(r.db, "DELETE FROM PATIENTEN WHERE ID = ?", id);
        QVERIFY(saveNow(*s.w));
        QCOMPARE(row(r.db, id).rows, rows - 1);
        QVERIFY(!s.dialogs.errors.isEmpty());
        QVERIFY2(s.dialogs.errors.back().contains(QStringLiteral("nicht mehr in der Datenbank")),
                 qPrintable(s.dialogs.errors.back()));
        QCOMPARE(s.w->client().journal.setAsideCount(), 1);
        QVERIFY(correctionPanel(s).isEmpty());
    }

    void aValueTheMaskCannotShowStaysAsStored()
    {
        REQUIRE_SERVER();
        Relayed r(threeFields);
        Session &s = r.s;
        const std::string id = insertRow(r.db, "Weber", "Udo", "gelb"); // longer than the field takes
        QVERIFY(opened(s, id));
        QCOMPARE(s.dialogs.confirmations.size(), 1);
        QVERIFY2(s.dialogs.confirmations.front().contains(QStringLiteral("Sichtung (\"gelb\")")),
                 qPrintable(s.dialogs.confirmations.front()));
        edit(s)->setText(QStringLiteral("Webers"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(row(r.db, id).sichtung, std::string("gelb"));
        QCOMPARE(row(r.db, id).name, std::string("Webers"));

        // Changed by the clerk, the field's value goes in.
        QVERIFY(opened(s, id));
        edit(s, "s")->setText(QStringLiteral("rot"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(row(r.db, id).sichtung, std::string("rot"));
    }

    void aClientKilledInACorrectionRestoresIt()
    {
        REQUIRE_SERVER();
        Relayed r(threeFields);
        Session &s = r.s;
        const std::string id = insertRow(r.db, "Klein", "Ida", "rot");
        const int rows = row(r.db, id).rows;
        QVERIFY(opened(s, id));
        edit(s, "v")->setText(QStringLiteral("Ida Maria"));
        s.w->maskValues(); // the draft is written as the clerk types
        s.w.reset();       // no close: as a kill

        s.w = std::make_unique<Tmain>(s.dir.path());
        s.connectLink();
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QVERIFY(waitIdle(*s.w));
        QCOMPARE(edit(s, "v")->text(), QStringLiteral("Ida Maria"));
        QVERIFY(correctionPanel(s).startsWith(QStringLiteral("Korrektur")));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(row(r.db, id).rows, rows);
        QCOMPARE(row(r.db, id).vorname, std::string("Ida Maria"));
        QVERIFY(s.dialogs.errors.isEmpty());
    }

    // Kept with "Ja" while the database is away, the drain applies it once
    // when it is back; with CorrectionNotice=1 the server hears of it.
    void aKeptCorrectionIsAppliedOnceByTheDrain()
    {
        REQUIRE_SERVER();
        Relayed r(threeFields, "[Server]\nCorrectionNotice=1\n");
        Session &s = r.s;
        const std::string id = insertRow(r.db, "Busch", "Karl", "rot");
        const int rows = row(r.db, id).rows;
        QVERIFY(opened(s, id));
        edit(s, "v")->setText(QStringLiteral("Karla"));
        r.proxy.setDown(true);
        s.dialogs.answers = {true};
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.questions.size(), 1);
        QVERIFY(correctionPanel(s).isEmpty());
        QCOMPARE(s.w->client().journal.waiting(), 1);
        QCOMPARE(row(r.db, id).vorname, std::string("Karl"));

        r.proxy.setDown(false);
        s.w->client().desk.drain();
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().journal.waiting() == 0; }, 20000));
        QCOMPARE(row(r.db, id).vorname, std::string("Karla"));
        QCOMPARE(row(r.db, id).rows, rows);
        QVERIFY(QTest::qWaitFor([&] { return notices(s).size() == 1; }, 10000));
        QCOMPARE(notices(s).front(), QStringLiteral("recv EINSATZ|PAT|2026-1201"));
        QCOMPARE(s.w->client().journal.setAsideCount(), 0);
    }

    // Opened from the list with Enter: the same.
    void enterInTheListOpensTheCorrection()
    {
        REQUIRE_SERVER();
        Relayed r(threeFields);
        Session &s = r.s;
        const std::string id = insertRow(r.db, "Lange", "Tom", "gr");
        s.w->show();
        s.w->openPatientList();
        PatientListWindow *list = s.w->patientList();
        QVERIFY(QTest::qWaitFor([&] { return list->count() == 1; }, 10000));
        QTest::keyClick(list->filter, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.correcting(); }, 10000));
        QCOMPARE(edit(s)->text(), QStringLiteral("Lange"));
        QVERIFY(!list->isVisible());
        QVERIFY(correctionPanel(s).contains(QString::fromStdString(id)));
    }
};

QTEST_MAIN(TstCorrection)
#include "tst_correction.moc"
