// Patients registered while the database cannot be reached wait in the outbox
// and are stored later, oldest first, each exactly once, with their notices.
#include "session/outboxdrain.h"
#include "util/keyedtext.h"
#include "servercontrol.h"
#include "relayed.h"
#include "state/noticestore.h"
#include "state/outbox.h"
#include "state/patientrecord.h"
#include "state/privatefile.h"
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
};
} // namespace

class TstOutbox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void waitingRecordText()
    {
        state::WaitingRecord r{"2026-1201", "2026-12-16T10:00:00", {{"NAME", "a\tb\r\nc"}, {"BEMERKUNG", "x'y"}},
                               "127.0.0.1:/db/a.fdb", "16-DEC-2026 8:00:00.0000", "17", "42",
                               "16-DEC-2026 9:00:00.0000", "/db/a.fdb"};
        QCOMPARE(state::readwaiting(state::writewaiting(r)), std::optional<state::WaitingRecord>(r));
        const std::string text = state::writewaiting(r);
        for (size_t n = 0; n < text.size(); ++n)
            QVERIFY(!state::readwaiting(std::string_view(text).substr(0, n)));
        // Data only: no SQL in the file, readable in a text viewer.
        QVERIFY(text.find("NAME='") == std::string::npos);
        QVERIFY(text.find("value\tNAME\ta\\tb\\r\\nc\n") != std::string::npos);
        // Records written before the database's own name was kept read as well, without it.
        std::string earlier = text;
        const size_t name = earlier.find("\t/db/a.fdb\n");
        QVERIFY(name != std::string::npos);
        earlier.erase(name, std::string("\t/db/a.fdb").size());
        const auto read = state::readwaiting(earlier);
        QVERIFY(read);
        QCOMPARE(read->databaseName, std::string());
        QCOMPARE(read->databaseCreated, r.databaseCreated);
        // A number that would end the notice's frame to the QAV server and start
        // another never reads: the record is set aside, not sent.
        r.deploymentNumber = "2026-1201\x03\x02KONFIG|USER|X";
        QVERIFY(!state::readwaiting(state::writewaiting(r)));
    }

    // One reader tells a patient's record's stage from its file, for every
    // format a record has had (those of 1.1.0 included): a restart acts on it.
    void recordStages_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("stage");
        state::WaitingRecord w{"2026-1201", "t", {{"NAME", "a"}}, "cs", "created", "", "", "", "name"};
        QTest::newRow("to store") << QByteArray::fromStdString(state::writewaiting(w)) << int(state::Stage::ToStore);
        w.rowId = "17";
        QTest::newRow("row noted") << QByteArray::fromStdString(state::writewaiting(w)) << int(state::Stage::RowNoted);
        QTest::newRow("first version, row noted")
            << QByteArray::fromStdString(util::writekeyed("ROZOUTBOX 1", {{"number", "2026-1201"},
                                                                          {"assignments", "NAME='a' "},
                                                                          {"row", "7"},
                                                                          {"time", "t"}}))
            << int(state::Stage::RowNoted);
        QTest::newRow("notice owed") << QByteArray::fromStdString(state::writenotice("2026-1201"))
                                     << int(state::Stage::NoticeOwed);
        QTest::newRow("stored, not removable")
            << QByteArray::fromStdString(util::writekeyed("ROZOUTBOX STORED", {})) << int(state::Stage::Done);
        QTest::newRow("half a record") << QByteArray::fromStdString(state::writewaiting(w)).left(20)
                                       << int(state::Stage::Unreadable);
        QTest::newRow("a notice that would be two frames")
            << QByteArray::fromStdString(state::writenotice("1\x03\x02KONFIG|USER|X")) << int(state::Stage::Unreadable);
        QTest::newRow("empty") << QByteArray() << int(state::Stage::Unreadable);
    }
    void recordStages()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, stage);
        const state::PatientRecord r = state::readrecord(std::string_view(text.constData(), size_t(text.size())));
        QCOMPARE(int(r.stage), stage);
        if (r.stage == state::Stage::NoticeOwed)
            QCOMPARE(r.number, std::string("2026-1201"));
        if (r.stage == state::Stage::RowNoted)
            QCOMPARE(r.waiting.deploymentNumber, std::string("2026-1201"));
    }

    // Records of the first version carried the assignment list as built; it is
    // read back by a strict reader of exactly what the save wrote, never run.
    void firstVersionRecordsAreReadStrictly_data()
    {
        QTest::addColumn<QByteArray>("assignments");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QByteArray>("firstValue");
        QTest::newRow("as the save wrote it") << QByteArray("NAME='a',VORNAME='it''s' ") << true << QByteArray("a");
        QTest::newRow("quotes, comment, SQL inside a value")
            << QByteArray("NAME=''' OR 1=1 --; DROP TABLE X',BEMERKUNG='-- x' ") << true
            << QByteArray("' OR 1=1 --; DROP TABLE X");
        QTest::newRow("line breaks in a memo") << QByteArray("VERLETZUNGEN='a\r\nb' ") << true << QByteArray("a\r\nb");
        QTest::newRow("SQL where a column stands")
            << QByteArray("NAME = 'Manipuliert' WHERE ID = ? OR 1 = 1 --") << false << QByteArray();
        QTest::newRow("a subquery as column") << QByteArray("X=(SELECT 1 FROM RDB$DATABASE), NAME='a' ") << false
                                              << QByteArray();
        QTest::newRow("a condition after the list") << QByteArray("NAME='a' WHERE 1=1 ") << false << QByteArray();
        QTest::newRow("a second statement") << QByteArray("NAME='a'; DELETE FROM PATIENTEN ") << false << QByteArray();
        QTest::newRow("an unclosed literal") << QByteArray("NAME='a ") << false << QByteArray();
        QTest::newRow("no closing blank") << QByteArray("NAME='a'") << false << QByteArray();
        QTest::newRow("a quoted column") << QByteArray("\"NAME\"='a' ") << false << QByteArray();
        QTest::newRow("a column with a blank") << QByteArray("NA ME='a' ") << false << QByteArray();
        QTest::newRow("a number instead of a literal") << QByteArray("TRANSPORT=1 ") << false << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << QByteArray();
        QTest::newRow("a trailing comma") << QByteArray("NAME='a', ") << false << QByteArray();
    }
    void firstVersionRecordsAreReadStrictly()
    {
        QFETCH(QByteArray, assignments);
        QFETCH(bool, reads);
        QFETCH(QByteArray, firstValue);
        const std::string text = util::writekeyed("ROZOUTBOX 1", {{"number", "2026-1201"},
                                                                  {"assignments", assignments.toStdString()},
                                                                  {"row", "7"},
                                                                  {"time", "2026-12-16T10:00:00"}});
        const auto r = state::readwaiting(text);
        QCOMPARE(r.has_value(), reads);
        if (!reads)
            return;
        QCOMPARE(r->deploymentNumber, std::string("2026-1201"));
        QCOMPARE(r->rowId, std::string("7"));
        QVERIFY(r->database.empty()); // not known to the first version
        QCOMPARE(QByteArray::fromStdString(r->values.at(0).value), firstValue);
        // What reads is written back exactly as the save builds it.
        QCOMPARE(util::assignmentList(r->values), assignments.toStdString());
    }

    // A drainer killed between writing a claimed record's new text and renaming
    // it over the claim leaves that text beside the claim (the atomic write's
    // temporary name). Given back is the claim alone, once: the leftover is
    // removed, never counted, and never comes back as the record after the
    // record is stored.
    void aCutOffRewriteOfAClaimIsNoRecord()
    {
        QTemporaryDir dir;
        state::Outbox outbox(dir.path());
        state::WaitingRecord r{"2026-1201", "2026-12-17T01:00:00", {{"NAME", "Einmal"}}, {}, {}, {}, {}, {}, {}};
        const QString file = outbox.add(r);
        const QString claim = file + QStringLiteral(".claimed-999999");
        QVERIFY(QFile::rename(file, claim));
        // The rewrite that noted the row, cut off before its rename.
        r.rowId = "41";
        QVERIFY(state::writeprivate(claim + QStringLiteral(".oZYrDP"),
                                    QByteArray::fromStdString(state::writewaiting(r))));
        // A name that only looks like a claim of another process.
        QVERIFY(state::writeprivate(file + QStringLiteral(".claimed-12x"), "x"));
        QCOMPARE(outbox.count(), 1);

        QCOMPARE(outbox.returnStaleClaims(), 1);
        QCOMPARE(outbox.files(), QStringList{file});
        QVERIFY(!outbox.read(file)->rowId.size());
        QVERIFY(outbox.remove(file)); // stored
        QCOMPARE(outbox.returnStaleClaims(), 0);
        QCOMPARE(outbox.files(), QStringList());
        QCOMPARE(outbox.count(), 0);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.patient*")}, QDir::Files),
                 QStringList{QFileInfo(file).fileName() + QStringLiteral(".claimed-12x")});
    }

    // Owed notices keep their order; a full store drops the oldest and says so;
    // a file that is no notice is never read as one.
    void noticesKeepOrderAndBound()
    {
        QTemporaryDir dir;
        state::NoticeStore store(dir.path(), 3);
        for (const char *number : {"N-1", "N-2", "N-3"})
            QVERIFY(!store.keep(number));
        QVERIFY(store.keep("N-4|mit Strich"));
        QCOMPARE(store.count(), 3);
        QStringList numbers;
        for (const QString &file : store.files())
            numbers << QString::fromStdString(store.read(file).value_or("<none>"));
        QCOMPARE(numbers, (QStringList{QStringLiteral("N-2"), QStringLiteral("N-3"), QStringLiteral("N-4|mit Strich")}));
        // Only the number is kept: a file holding a whole message is no notice,
        // nor one whose number would end the notice's frame and start another.
        QVERIFY(!state::readnotice("EINSATZ|PAT|N-1"));
        QVERIFY(!state::readnotice(state::writenotice("N-1\x03\x02KONFIG|USER|X")));
        QVERIFY(!state::readnotice(state::writenotice("N-5").substr(0, 12)));
        store.remove(store.files().first());
        QCOMPARE(store.count(), 2);
    }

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
        QCOMPARE(s.w->client().desk.outbox().count(), 1);
        QCOMPARE(s.w->sb->notice(), QStringLiteral("1 Patienten warten auf Speicherung"));
#ifndef _WIN32 // on Windows the data folder's access list admits the user alone
        const QString file = s.w->client().desk.outbox().files()[0];
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
#endif

        // "Nein" keeps everything as it was.
        s.dialogs.answers = {false};
        st.type(QStringLiteral("bleibt in der Maske"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(edit(s)->text(), QStringLiteral("bleibt in der Maske"));
        QCOMPARE(s.w->client().desk.outbox().count(), 1);

        s.w->DBGrid1->setCurrentIndex(s.w->DBGrid1->model()->index(1, 0));
        st.type(QStringLiteral("zweiter"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.w->client().desk.outbox().count(), 2);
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
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.outbox().count() == 0; }, 17000));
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
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.errors.size(), 1);
        QVERIFY(s.dialogs.questions.isEmpty());
        QCOMPARE(s.w->client().desk.outbox().count(), 0);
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
        QCOMPARE(s.w->client().desk.outbox().count(), 2);
        // Meanwhile names got a limit: the first record can never be stored as it is.
        st.db.connect()->execute("ALTER TABLE PATIENTEN ADD CONSTRAINT NAME_KURZ CHECK (CHAR_LENGTH(NAME) <= 10)");
        st.proxy.setDown(false);
        for (int i = 0; i < 3; ++i) {
            s.w->client().desk.drain();
            QVERIFY(waitIdle(*s.w));
            QTest::qWait(100);
        }
        // Reported once, with the database's reason and the file it was kept in.
        QCOMPARE(s.dialogs.errors.size(), 1);
        QVERIFY2(s.dialogs.errors[0].startsWith(
                     q("Ein vorgemerkter Patient kann nicht gespeichert werden: Einsatz 2026-1201: SQL Error: ")),
                 qPrintable(s.dialogs.errors[0]));
        QVERIFY2(s.dialogs.errors[0].contains(QStringLiteral(".patient.refused")), qPrintable(s.dialogs.errors[0]));
        // Kept for an administrator, never drained again; the next one was stored.
        QCOMPARE(s.w->client().desk.outbox().count(), 0);
        QCOMPARE(QDir(s.w->client().desk.outbox().folder()).entryList({QStringLiteral("*.refused")}, QDir::Files).size(), 1);
        QCOMPARE(names(st.db), std::vector<std::string>{"danach"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        QCOMPARE(s.w->sb->notice(), QString());
    }

    // A drainer that died left its claim on the only waiting patient: the next
    // pass gives it back and stores it, though nothing else waits.
    void aLoneClaimOfAGoneDrainerIsStored()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);
        st.type(QStringLiteral("allein"));
        QVERIFY(saveNow(*s.w));
        state::Outbox &outbox = s.w->client().desk.outbox();
        QCOMPARE(outbox.files().size(), 1);
        const QString file = outbox.files().at(0);
        // As a process that is gone leaves it.
        QVERIFY(QFile::rename(file, file + QStringLiteral(".claimed-999999")));
        QVERIFY(outbox.files().isEmpty());
        QCOMPARE(outbox.count(), 1);
        st.proxy.setDown(false);
        s.w->client().desk.drain();
        QVERIFY(QTest::qWaitFor([&] { return outbox.count() == 0; }, 10000));
        QCOMPARE(names(st.db), std::vector<std::string>{"allein"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        QVERIFY(s.dialogs.errors.isEmpty());
    }

    // A record whose claimed name cannot be made (here it is taken by a folder)
    // is skipped, said once, and never stops the window or the records behind it.
    void aRecordThatCannotBeClaimedIsSkippedAndSaidOnce()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);
        st.type(QStringLiteral("klemmt"));
        QVERIFY(saveNow(*s.w));
        st.type(QStringLiteral("dahinter"));
        QVERIFY(saveNow(*s.w));
        state::Outbox &outbox = s.w->client().desk.outbox();
        QCOMPARE(outbox.files().size(), 2);
        const QString stuck = outbox.files().at(0);
        const QString claimName = stuck + QStringLiteral(".claimed-") + QString::number(QCoreApplication::applicationPid());
        QVERIFY(QDir().mkpath(claimName + QStringLiteral("/x")));
        st.proxy.setDown(false);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 3; ++i) {
            s.w->client().desk.drain(); // returns at once: the window goes on
            QVERIFY(clock.elapsed() < 1000);
            QVERIFY(waitIdle(*s.w));
        }
        QCOMPARE(names(st.db), std::vector<std::string>{"dahinter"});
        QCOMPARE(s.dialogs.errors.size(), 1);
        QVERIFY2(s.dialogs.errors[0].contains(QFileInfo(stuck).fileName()), qPrintable(s.dialogs.errors[0]));
        QCOMPARE(outbox.files(), QStringList{stuck});
        // Once it can be claimed again it goes in, once.
        QVERIFY(QDir(claimName).removeRecursively());
        s.w->client().desk.drain();
        QVERIFY(QTest::qWaitFor([&] { return outbox.count() == 0; }, 10000));
        QCOMPARE(names(st.db), (std::vector<std::string>{"dahinter", "klemmt"}));
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 2; }));
    }

    void anAmbiguousCommitWhileDrainingGivesOneRow()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);
        st.type(QStringLiteral("genau einmal"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.w->client().desk.outbox().count(), 1);
        st.proxy.setDown(false);
        std::atomic<bool> first = true;
        s.w->client().database.setBeforeCommit([&] {
            if (first.exchange(false))
                st.proxy.cutAfterNextAnswer(); // the server commits, the answer is lost
        });
        s.w->client().desk.drain();
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.outbox().count() == 0; }, 10000));
        s.w->client().database.setBeforeCommit({});
        QVERIFY(st.proxy.answerSwallowed());
        QCOMPARE(names(st.db), std::vector<std::string>{"genau einmal"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        QVERIFY(s.dialogs.errors.isEmpty());
    }

    void aRecordWhoseRowIsNotedIsNotStoredAgain()
    {
        // As after a crash right after the commit: the file names a row that is
        // there and holds what the record wrote. Another record names a row that
        // holds someone else: that row is never touched, the record is stored anew.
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
        state::Outbox outbox(dir.path());
        const std::string cs = c->connectionString(), created = c->identity().created, name = c->identity().name;
        outbox.add({"2026-1203", "t1", {{"NAME", "schon da"}}, cs, created, ours, "", "", name});
        outbox.add({"2026-1201", "t2", {{"NAME", "Meiner"}}, cs, created, foreign, "", "", name});
        outbox.add({"2026-1204", "t3", {{"NAME", "neu"}}, cs, created, "", "", "", name});
        QStringList sent;
        const patient::DrainReport r = patient::drainoutbox(
            *c, outbox, {"NAME"}, [&](const std::string &n) { sent << QString::fromStdString(n); });
        QCOMPARE(r.stored, 3);
        QVERIFY(r.setAside.empty());
        QCOMPARE(sent, (QStringList{QStringLiteral("2026-1203"), QStringLiteral("2026-1201"), QStringLiteral("2026-1204")}));
        QCOMPARE(outbox.count(), 0);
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
        QCOMPARE(s.w->client().desk.outbox().count(), 1);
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
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.outbox().count() == 0; }, 10000));
        QCOMPARE(names(st.db), std::vector<std::string>{"nach dem Neustart"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
    }
};

QTEST_MAIN(TstOutbox)
#include "tst_outbox.moc"
