// Patients kept while the database cannot be reached wait in the journal and
// are stored later, oldest first, each exactly once, with their notices.
#include "drainrun.h"
#include "journalfixture.h"
#include "servercontrol.h"
#include "relayed.h"
#include "holder.h"
#include "state/sqlite.h"
#include "tcpproxy.h"

#include <QDir>
#include <atomic>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {
const QString question = QStringLiteral("Die Datenbank ist nicht erreichbar. Patient lokal vormerken und automatisch "
                                        "speichern, sobald sie wieder erreichbar ist?");

// The window on the server's database through a relay that can make it unreachable.
struct Station : Relayed {
    explicit Station(const QByteArray &ini = {}) : Relayed(nameMask, ini) {}
    void type(const QString &name) { edit(s)->setText(name); }
    // Names get a limit while patients wait, then the database is back and
    // the drain runs a few passes.
    bool limitNamesAndDrain()
    {
        db.connect()->execute("ALTER TABLE PATIENTEN ADD CONSTRAINT NAME_KURZ CHECK (CHAR_LENGTH(NAME) <= 10)");
        proxy.setDown(false);
        for (int i = 0; i < 3; ++i) {
            s.w->client().desk.drain();
            if (!waitIdle(*s.w))
                return false;
            QTest::qWait(100);
        }
        return true;
    }
};
} // namespace

class TstKept : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keptWhileUnreachableAndStoredLater()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);

        st.type(QStringLiteral("erster"));
        QVERIFY(saveNow(*s.w));
        QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join(QLatin1Char('|'))));
        QCOMPARE(s.dialogs.questions.size(), 1);
        QVERIFY2(s.dialogs.questions[0].startsWith(QStringLiteral("SQL Error: ")), qPrintable(s.dialogs.questions[0]));
        QVERIFY(s.dialogs.questions[0].endsWith(QStringLiteral(".\n\n") + question));
        QCOMPARE(s.dialogs.defaults, QList<bool>{true}); // Return answers "Ja"
        QVERIFY(s.dialogs.errors.isEmpty());             // one box, not two
        QVERIFY(s.dialogs.confirmations.isEmpty());      // not stored, so not said
        QCOMPARE(edit(s)->text(), QString());            // cleared as after a save
        QCOMPARE(s.w->client().desk.waiting(), 1);
        QCOMPARE(s.w->sb->notice(), QStringLiteral("1 Patienten warten auf Speicherung"));
        QCOMPARE(keptPatients(*s.w).at(0).values, (util::Values{{"NAME", "erster"}}));

        // "Nein" keeps everything as it was.
        s.dialogs.answers = {false};
        st.type(QStringLiteral("bleibt in der Maske"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(edit(s)->text(), QStringLiteral("bleibt in der Maske"));
        QCOMPARE(s.w->client().desk.waiting(), 1);

        s.w->DBGrid1->setCurrentIndex(s.w->DBGrid1->model()->index(1, 0));
        st.type(QStringLiteral("zweiter"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.w->client().desk.waiting(), 2);
        QCOMPARE(s.w->sb->notice(), QStringLiteral("2 Patienten warten auf Speicherung"));
        // Hints use the first panel; the notice stands.
        s.w->sb->setPanelText(0, QStringLiteral("ein Hinweis"));
        QCOMPARE(s.w->sb->notice(), QStringLiteral("2 Patienten warten auf Speicherung"));
        QTest::qWait(100);
        QVERIFY(notices(s).isEmpty());
        QVERIFY(names(st.db).empty());

        // Back: stored within 15 s by the client itself, oldest first, each once.
        st.proxy.setDown(false);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.waiting() == 0; }, 17000));
        QVERIFY2(clock.elapsed() <= 16000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(names(st.db), (std::vector<std::string>{"erster", "zweiter"}));
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 2; }));
        QCOMPARE(notices(s), (QStringList{QStringLiteral("recv EINSATZ|PAT|2026-1201"),
                                          QStringLiteral("recv EINSATZ|PAT|2026-1202")}));
        QCOMPARE(s.w->sb->notice(), QString());
        QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join(QLatin1Char('|'))));
    }

    void anSqlErrorIsNotUnreachable()
    {
        DemoDb db;
        Session s(db, {}, "<edit name=\"e\" field=\"GIBTESNICHT\">");
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        // The missing column is said at connect already; the save's own box follows.
        QVERIFY(QTest::qWaitFor([&] { return s.dialogs.errors.size() == 1; }, 10000));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.errors.size(), 2);
        QVERIFY2(s.dialogs.errors[1].contains(QStringLiteral("Column unknown")), qPrintable(s.dialogs.errors[1]));
        QVERIFY(s.dialogs.questions.isEmpty());
        QCOMPARE(s.w->client().desk.waiting(), 0);
    }

    void aRefusedRecordIsSetAsideAndTheNextOnesAreStored()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);
        st.type(QStringLiteral("zu lang f\u00fcr die neue Regel"));
        QVERIFY(saveNow(*s.w));
        st.type(QStringLiteral("danach"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.w->client().desk.waiting(), 2);
        // Meanwhile names got a limit: the first record can never be stored as it is.
        QVERIFY(st.limitNamesAndDrain());
        // Reported once, with the database's reason and how an administrator finds it.
        QCOMPARE(s.dialogs.errors.size(), 1);
        QVERIFY2(s.dialogs.errors[0].startsWith(
                     q("Ein Patient kann nicht gespeichert werden: Einsatz 2026-1201: SQL Error: ")),
                 qPrintable(s.dialogs.errors[0]));
        QVERIFY2(s.dialogs.errors[0].contains(QStringLiteral("--journal-release 1")), qPrintable(s.dialogs.errors[0]));
        // Kept for an administrator, never drained again; the next one was stored.
        QCOMPARE(s.w->client().desk.waiting(), 0);
        QCOMPARE(setAsidePatients(*s.w), 1);
        QCOMPARE(names(st.db), std::vector<std::string>{"danach"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        QCOMPARE(s.w->sb->notice(), QString());
    }

    // A pass that sets several aside (a replaced database, a new rule) says so
    // in one box: how many, which, why, and how an administrator releases them.
    void severalSetAsideInOnePassAreOneBox()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);
        for (const char *name : {"erster zu lang", "zweiter zu lang", "kurz"}) {
            st.type(QString::fromLatin1(name));
            QVERIFY(saveNow(*s.w));
        }
        QCOMPARE(s.w->client().desk.waiting(), 3);
        QVERIFY(st.limitNamesAndDrain());
        QCOMPARE(s.dialogs.errors.size(), 1);
        const QString box = s.dialogs.errors[0];
        QVERIFY2(box.startsWith(q("2 Patienten k\xF6nnen nicht gespeichert werden")), qPrintable(box));
        QVERIFY2(box.contains(QStringLiteral("(Nr. 1, 2)")) && box.contains(QStringLiteral("SQL Error")) &&
                     box.contains(QStringLiteral("--journal-release NR")),
                 qPrintable(box));
        QCOMPARE(setAsidePatients(*s.w), 2);
        QCOMPARE(names(st.db), std::vector<std::string>{"kurz"});
    }

    // A drainer that was killed left its claim on the only waiting patient:
    // the next pass takes it over at once and stores it.
    void aLoneClaimOfAGoneDrainerIsStored()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);
        st.type(QStringLiteral("allein"));
        QVERIFY(saveNow(*s.w));
        {
            Holder drainer(s.w->client().journal.file(), {QStringLiteral("patient")});
            QVERIFY(drainer.claimed > 0);
            st.proxy.setDown(false);
            s.w->client().desk.drain();
            QVERIFY(waitIdle(*s.w));
            QCOMPARE(s.w->client().desk.waiting(), 1); // its claim holds while it lives
            drainer.kill();
        }
        s.w->client().desk.drain();
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.waiting() == 0; }, 10000));
        QCOMPARE(names(st.db), std::vector<std::string>{"allein"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        QVERIFY(s.dialogs.errors.isEmpty());
    }

    void anAmbiguousCommitWhileDrainingGivesOneRow()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);
        st.type(QStringLiteral("genau einmal"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.w->client().desk.waiting(), 1);
        st.proxy.setDown(false);
        std::atomic<bool> first = true;
        s.w->client().database.setBeforeCommit([&] {
            if (first.exchange(false))
                st.proxy.cutAfterNextAnswer(); // the server commits, the answer is lost
        });
        s.w->client().desk.drain();
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.waiting() == 0; }, 10000));
        s.w->client().database.setBeforeCommit({});
        QVERIFY(st.proxy.answerSwallowed());
        QCOMPARE(names(st.db), std::vector<std::string>{"genau einmal"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        QVERIFY(s.dialogs.errors.isEmpty());
    }

    // As after a crash right after the commit: a kept patient's noted row is
    // there and holds what a try wrote. Another patient's noted row holds
    // someone else (the server handed the ID out again): that row is never
    // touched, the patient is stored anew.
    void aPatientWhoseRowIsNotedIsNotStoredAgain()
    {
        DemoDb db;
        auto c = db.connect();
        auto insert = [&](const char *number, const char *name) {
            const std::string id = *c->query("INSERT INTO PATIENTEN (EINSATZNUMMER, NAME) VALUES (?, ?) RETURNING ID",
                                             {std::string(number), std::string(name)})
                                        .rows[0][0];
            c->commitRetaining();
            return id;
        };
        const std::string ours = insert("2026-1203", "schon da");
        const std::string foreign = insert("2026-1204", "Fremder");
        QTemporaryDir dir;
        const QString file = state::Journal::fileIn(dir.path());
        const db::Identity id = c->identity();
        keepPatient(file, "2026-1203", {{"NAME", "schon da"}}, id, {ours, {}, {{"2026-1203", {{"NAME", "schon da"}}}}});
        keepPatient(file, "2026-1201", {{"NAME", "Meiner"}}, id, {foreign, {}, {{"2026-1201", {{"NAME", "Meiner"}}}}});
        keepPatient(file, "2026-1204", {{"NAME", "neu"}}, id);
        state::Journal journal(file);
        const DrainRun r = drainInto(db.host, db.path, db.password, journal, {"NAME"});
        QCOMPARE(r.stored, 3);
        QVERIFY(r.reports.empty());
        std::vector<std::string> owed;
        for (const state::Notice &n : journal.claimNotices())
            owed.push_back(n.deploymentNumber);
        QCOMPARE(owed, (std::vector<std::string>{"2026-1203", "2026-1201", "2026-1204"}));
        QCOMPARE(journal.waiting(), 0);
        QCOMPARE(names(db), (std::vector<std::string>{"schon da", "Fremder", "Meiner", "neu"}));
        const db::ResultSet f = c->query("SELECT EINSATZNUMMER, NAME FROM PATIENTEN WHERE ID = ?", {foreign});
        QCOMPARE(f.rows.at(0), (db::Row{std::string("2026-1204"), std::string("Fremder")}));
    }

    void closingWithWaitingRecordsAsksAndTheyComeBackAtTheNextStart()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);
        st.type(QStringLiteral("nach dem Neustart"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.w->client().desk.waiting(), 1);
        s.w->show();
        s.dialogs.answers = {false};
        s.w->close();
        QCOMPARE(s.dialogs.questions.last(),
                 QStringLiteral("1 Patienten sind noch nicht in der Datenbank gespeichert. Sie bleiben vorgemerkt und "
                                "werden beim n\u00e4chsten Start gespeichert. Beenden?"));
        QCOMPARE(s.dialogs.defaults.last(), false);
        QVERIFY(s.w->isVisible()); // "Nein": the window stays
        s.dialogs.answers = {true};
        s.w->close();
        QVERIFY(!s.w->isVisible());

        // The next start: the record waits until the database is attached.
        s.w = std::make_unique<Tmain>(s.dir.path());
        QCOMPARE(s.w->sb->notice(), QStringLiteral("1 Patienten warten auf Speicherung"));
        st.proxy.setDown(false);
        s.connectLink();
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.waiting() == 0; }, 10000));
        QCOMPARE(names(st.db), std::vector<std::string>{"nach dem Neustart"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
    }
};

QTEST_MAIN(TstKept)
#include "tst_kept.moc"
