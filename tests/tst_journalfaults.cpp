// Nine ways the station's former journal of files broke exactly once, each as
// a named case against the real window, the loopback server, the QAV
// simulator and the journal's disk made to fail under SQLite:
//
//   1 a full or failing disk: the patient never leaves the mask unless the journal holds it
//   2 a retry with edited values stores one row
//   3 a kept patient whose row is stored is never set aside without its notice
//   4 a killed drainer's claim does not block its restart (tst_journal versionsAndClaims)
//   5 a notice the disk did not take is never lost by the next save
//   6 a noted row survives a restart with a field pointing elsewhere
//   7 a notice leaves the journal only once the server's host has it
//   8 a record of the first format is never stored into the database attached
//   9 a patient's way moves no file
//
// and where the world is less kind than a kill: a journal damaged before a
// start, a data folder removed while the window runs.
#include "drainrun.h"
#include "faultvfs.h"
#include "journalfixture.h"
#include "relayed.h"
#include "servercontrol.h"
#include "state/carryover.h"
#include "state/oldrecords.h"
#include "state/sqlite.h"
#include "tcpproxy.h"
#include "util/keyedtext.h"
#include "util/messages.h"

#include <QDir>
#include <QProcess>
#include <sys/stat.h>

namespace {
const QString diskFull = QStringLiteral("der Datentr\u00e4ger ist voll");

faultvfs::Fault faultOf(const QString &name)
{
    return name == QLatin1String("full")    ? faultvfs::Fault::Full
           : name == QLatin1String("ioerr") ? faultvfs::Fault::IoError
           : name == QLatin1String("torn")  ? faultvfs::Fault::ShortWrite
                                            : faultvfs::Fault::SyncFails;
}

// Drops what the client sends to `port` on loopback, as a link whose packets
// never reach the server's host (needs root); gone again with the object.
class Blackhole {
public:
    explicit Blackhole(quint16 port) : port_(port) { ok = rule(QStringLiteral("-I")) == 0; }
    ~Blackhole()
    {
        if (ok)
            rule(QStringLiteral("-D"));
    }
    bool ok = false;

private:
    int rule(const QString &op) const
    {
        return QProcess::execute(QStringLiteral("iptables"),
                                 {op, QStringLiteral("OUTPUT"), QStringLiteral("-p"), QStringLiteral("tcp"),
                                  QStringLiteral("-d"), QStringLiteral("127.0.0.1"), QStringLiteral("--dport"),
                                  QString::number(port_), QStringLiteral("-j"), QStringLiteral("DROP")});
    }
    quint16 port_;
};
} // namespace

class TstJournalFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { faultvfs::install(); }
    void cleanup() { faultvfs::disarm(); }

    // 1. The journal's disk fails right before a transition that must be on
    // disk before anything happens (the row noted before the commit; "Ja"):
    // the patient stays in the mask, the box says what failed and what to do,
    // nothing is shown as stored or waiting, and no row is left.
    void aFailingDiskNeverTakesThePatientOutOfTheMask_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("when");
        for (const char *fault : {"full", "ioerr", "torn", "sync"})
            for (const char *when : {"the note before the commit", "Ja"})
                QTest::newRow(QByteArray(fault) + ", " + when) << QString::fromLatin1(fault) << QString::fromLatin1(when);
    }
    void aFailingDiskNeverTakesThePatientOutOfTheMask()
    {
        QFETCH(QString, fault);
        QFETCH(QString, when);
        REQUIRE_SERVER();
        Relayed r;
        Session &s = r.s;
        const bool note = when.startsWith(QLatin1String("the note"));
        if (note) {
            s.w->client().database.setBeforeStatement([&](std::string_view sql) {
                if (sql.starts_with("UPDATE PATIENTEN SET "))
                    faultvfs::arm(faultOf(fault)); // the next journal write is the note
            });
        } else {
            r.proxy.setDown(true);
            s.dialogs.whileAsking = [&] { faultvfs::arm(faultOf(fault)); };
        }
        edit(s)->setText(QStringLiteral("bleibt"));
        QVERIFY(saveNow(*s.w));
        faultvfs::disarm();
        s.w->client().database.setBeforeStatement({});
        QCOMPARE(edit(s)->text(), QStringLiteral("bleibt"));
        QVERIFY(s.dialogs.confirmations.isEmpty());
        QCOMPARE(s.dialogs.errors.size(), 1);
        const QString box = s.dialogs.errors[0];
        QVERIFY2(box.startsWith(QStringLiteral("Das Journal ")) && box.contains(QStringLiteral("bleibt in der Maske")) &&
                     box.contains(QStringLiteral("die IT verst\u00e4ndigen")),
                 qPrintable(box));
        if (fault == QLatin1String("full"))
            QVERIFY2(box.contains(diskFull), qPrintable(box));
        QCOMPARE(s.w->client().desk.waiting(), 0);
        QCOMPARE(s.w->sb->notice(), QString());
        // Nothing of it went into the journal (its draft has what was typed).
        QVERIFY(s.w->client().journal.patients().empty());
        QTest::qWait(100);
        QVERIFY(notices(s).isEmpty());
        r.proxy.setDown(false);
        QVERIFY(names(r.db).empty()); // the commit never went out
        // Healed, the next press stores it once.
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.confirmations.size(), 1);
        QCOMPARE(names(r.db), std::vector<std::string>{"bleibt"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
    }

    // 1, 5. The disk refuses what follows a commit that answered: the patient
    // is stored (and said so), its notice leaves from memory on the live link,
    // and once the disk takes writes again the journal follows; the next save
    // loses nothing: two rows, two notices.
    void aNoticeTheDiskDidNotTakeStillLeavesAndTheNextSaveLosesNothing()
    {
        DemoDb db;
        Session s(db, {}, nameMask);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        s.w->client().database.setBeforeCommit([] { faultvfs::arm(faultvfs::Fault::Full); });
        edit(s)->setText(QStringLiteral("erster"));
        QVERIFY(saveNow(*s.w));
        s.w->client().database.setBeforeCommit({});
        faultvfs::disarm();
        QCOMPARE(s.dialogs.confirmations.size(), 1);
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        QVERIFY(s.w->client().journal.owedWrites() >= 1 || s.w->client().journal.writeOwed());
        edit(s)->setText(QStringLiteral("zweiter"));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.confirmations.size(), 2);
        QCOMPARE(names(db), (std::vector<std::string>{"erster", "zweiter"}));
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 2; }));
        QTest::qWait(300);
        QCOMPARE(notices(s).size(), 2);
        QCOMPARE(s.w->client().journal.owedWrites(), 0);
        QCOMPARE(s.w->client().courier.count(), 0);
    }

    // 2. The first commit lands but its answer is lost and the database stays
    // away; "Nein", the name and the deployment corrected, saved again (the
    // row cannot be checked now), "Ja": one row, with the corrected values.
    void anEditedRetryStoresOneRow()
    {
        REQUIRE_SERVER();
        Relayed r;
        Session &s = r.s;
        edit(s)->setText(QStringLiteral("Maier"));
        s.w->client().database.setBeforeCommit([&] { r.proxy.cutAfterNextAnswer(true); });
        s.dialogs.answers = {false};
        QVERIFY(saveNow(*s.w));
        s.w->client().database.setBeforeCommit({});
        QCOMPARE(names(r.db), std::vector<std::string>{"Maier"}); // stored, not known to be
        edit(s)->setText(QStringLiteral("Meier"));
        s.w->DBGrid1->setCurrentIndex(s.w->DBGrid1->model()->index(2, 0));
        s.dialogs.answers = {true};
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.w->client().desk.waiting(), 1);
        r.proxy.setDown(false);
        s.w->client().desk.drain();
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.waiting() == 0; }, 20000));
        const auto rows = r.db.connect()->query("SELECT NAME, EINSATZNUMMER FROM PATIENTEN").rows;
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0], (db::Row{std::string("Meier"), std::string("2026-1203")}));
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
    }

    // 3. A kept patient whose noted row is stored: the mask lost its column, or
    // the database refuses its values since. It is never set aside without its
    // notice: found stored, its notice is owed (naming the deployment the row
    // is in). Values confirmed after the try that stored the row, which can no
    // longer go into it, are never dropped either: they wait for an
    // administrator, set aside with that row, and released they complete it.
    void aStoredKeptPatientIsNeverSetAsideWithoutItsNotice_data()
    {
        QTest::addColumn<bool>("maskLostTheColumn");
        QTest::addColumn<bool>("confirmedLater"); // values and deployment confirmed after the try
        QTest::newRow("the mask lost its column") << true << false;
        QTest::newRow("a check added that its values break") << false << false;
        QTest::newRow("the mask lost its column, later values") << true << true;
        QTest::newRow("a check added, later values break it") << false << true;
    }
    void aStoredKeptPatientIsNeverSetAsideWithoutItsNotice()
    {
        QFETCH(bool, maskLostTheColumn);
        QFETCH(bool, confirmedLater);
        DemoDb db;
        auto c = db.connect();
        const std::string id = *c->query("INSERT INTO PATIENTEN (EINSATZNUMMER, NAME) VALUES ('2026-1201', "
                                         "'Langer Name') RETURNING ID")
                                    .rows[0][0];
        c->commitRetaining();
        QTemporaryDir dir;
        const QString file = state::Journal::fileIn(dir.path());
        const util::Values latest{{"NAME", confirmedLater ? "Noch Laengerer" : "Langer Name"}};
        keepPatient(file, confirmedLater ? "2026-1202" : "2026-1201", latest, c->identity(),
                    {id, {}, {{"2026-1201", {{"NAME", "Langer Name"}}}}});
        if (!maskLostTheColumn)
            c->execute("ALTER TABLE PATIENTEN ADD CONSTRAINT NAME_KURZ CHECK (CHAR_LENGTH(NAME) <= 11)");
        state::Journal journal(file);
        const DrainRun run = drainInto(db.host, db.path, db.password, journal,
                                       maskLostTheColumn ? std::vector<std::string>{"VORNAME"}
                                                         : std::vector<std::string>{"NAME"});
        QCOMPARE(run.stored, 1);
        QCOMPARE(journal.setAsideCount(), confirmedLater ? 1 : 0);
        QCOMPARE(journal.noticesOwed(), 1);
        QCOMPARE(journal.claimNotices().at(0).deploymentNumber, std::string("2026-1201"));
        QCOMPARE(names(db), std::vector<std::string>{"Langer Name"});
        if (!confirmedLater)
            return;
        // What waits for the administrator: the values confirmed last, for that row.
        const std::vector<state::Patient> all = journal.patients();
        const auto aside = std::find_if(all.begin(), all.end(), [](const state::Patient &p) {
            return p.stage == state::Stage::SetAside;
        });
        QVERIFY(aside != all.end());
        QCOMPARE(aside->values, latest);
        QCOMPARE(aside->deploymentNumber, std::string("2026-1202"));
        QCOMPARE(aside->row.id, id);
        QCOMPARE(run.reports.size(), size_t(1));
        QVERIFY2(run.reports[0].find("Nr. " + std::to_string(aside->number)) != std::string::npos,
                 run.reports[0].c_str());
        // Mended (the column back, the check gone) and released: that row takes them, no row is added.
        if (!maskLostTheColumn)
            c->execute("ALTER TABLE PATIENTEN DROP CONSTRAINT NAME_KURZ");
        QVERIFY(journal.releaseSetAside(aside->number));
        const DrainRun again = drainInto(db.host, db.path, db.password, journal, {"NAME"});
        QCOMPARE(again.stored, 1);
        QCOMPARE(journal.setAsideCount(), 0);
        QCOMPARE(names(db), std::vector<std::string>{"Noch Laengerer"});
        const auto rows = c->query("SELECT EINSATZNUMMER FROM PATIENTEN").rows;
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0][0], std::optional<std::string>("2026-1202"));
    }

    // 6. The commit's answer lost, "Nein", the window closed; the next start
    // has the field bound to another column: the noted row is still found by
    // what that try wrote and completed, not added to.
    void aNotedRowSurvivesAFieldPointingElsewhere()
    {
        REQUIRE_SERVER();
        Relayed r("<edit name=\"e\" field=\"NAME\">");
        Session &s = r.s;
        edit(s)->setText(QStringLiteral("Erst"));
        s.w->client().database.setBeforeCommit([&] { r.proxy.cutAfterNextAnswer(true); });
        s.dialogs.answers = {false};
        QVERIFY(saveNow(*s.w));
        s.w->client().database.setBeforeCommit({});
        QVERIFY(!s.w->client().desk.noted().empty());
        s.w->show();
        s.dialogs.answers = {true};
        s.w->close();
        s.w.reset();
        r.proxy.setDown(false);
        s.dir.writeMask("<edit name=\"e\" field=\"VORNAME\">");
        s.w = std::make_unique<Tmain>(s.dir.path());
        QCOMPARE(edit(s)->text(), QStringLiteral("Erst"));
        QVERIFY(!s.w->client().desk.noted().empty());
        s.connectLink();
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.confirmations.size(), 1);
        const auto rows = r.db.connect()->query("SELECT NAME, VORNAME FROM PATIENTEN").rows;
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0], (db::Row{std::string("Erst"), std::string("Erst")}));
    }

    // 7. A notice whose bytes never reach the server's host (its packets are
    // dropped) stays owed when the link drops, and arrives on the next link:
    // once, not lost.
    void aNoticeLeavesOnlyOnceTheServersHostHasIt()
    {
        DemoDb db;
        Session s(db, {}, nameMask);
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        {
            Blackhole hole(s.sim.port);
            if (!hole.ok)
                QSKIP("iptables is not usable here (needs root)");
            edit(s)->setText(QStringLiteral("unterwegs"));
            QVERIFY(saveNow(*s.w));
            QCOMPARE(s.dialogs.confirmations.size(), 1);
            QTest::qWait(500);
            QCOMPARE(s.w->client().courier.count(), 1); // sent, not arrived
            QCOMPARE(s.w->client().courier.onTheirWay(), 1);
            s.sim.command("abort"); // the server's reset still reaches the client
            QVERIFY(QTest::qWaitFor([&] { return !s.w->client().link.active(); }, 5000));
        }
        QCOMPARE(s.w->client().courier.count(), 1);
        QVERIFY(notices(s).isEmpty());
        s.connectLink();
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().courier.count() == 0; }, 3000));
        QTest::qWait(300);
        QCOMPARE(notices(s), QStringList{QStringLiteral("recv EINSATZ|PAT|2026-1201")});
    }

    // 8. A kept record of 1.1.0's first format names no database: taken into
    // the journal it is set aside, never stored into the database attached;
    // released by an administrator, it goes into the one attached then.
    void aFirstFormatRecordIsNeverStoredIntoTheDatabaseAttached()
    {
        DemoDb db;
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("outbox")));
        QFile f(dir.filePath(QStringLiteral("outbox/20261216-100000-000-1-000.patient")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(util::writekeyed("ROZOUTBOX 1", {{"number", "2026-1201"},
                                                                           {"assignments", "NAME='Altbestand' "},
                                                                           {"row", ""},
                                                                           {"time", "2026-12-16T10:00:00"}})));
        f.close();
        state::Journal journal(state::Journal::fileIn(dir.path()));
        QVERIFY(state::carryOver(journal, dir.path()).empty());
        QCOMPARE(journal.waiting(), 1);
        DrainRun run = drainInto(db.host, db.path, db.password, journal, {"NAME"});
        QCOMPARE(run.stored, 0);
        QCOMPARE(run.reports.size(), size_t(1));
        QVERIFY2(run.reports[0].find("--journal-release 1") != std::string::npos, run.reports[0].c_str());
        QVERIFY(names(db).empty());
        QCOMPARE(journal.setAsideCount(), 1);
        QVERIFY(journal.releaseSetAside(1));
        run = drainInto(db.host, db.path, db.password, journal, {"NAME"});
        QCOMPARE(run.stored, 1);
        QCOMPARE(names(db), std::vector<std::string>{"Altbestand"});
    }

    // 9. Saved, kept, stored later: the data folder holds the journal and
    // nothing else throughout, and the journal is the same file (no copy,
    // no rename across file systems).
    void aPatientsWayMovesNoFile()
    {
        REQUIRE_SERVER();
        Relayed r;
        Session &s = r.s;
        const QString file = s.w->client().journal.file();
        const QDir data = QFileInfo(file).dir();
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);
        auto onlyTheJournal = [&] {
            for (const QString &name : data.entryList(QDir::Files | QDir::Hidden))
                if (!name.startsWith(QStringLiteral("journal.sqlite")))
                    return false;
            return true;
        };
        edit(s)->setText(QStringLiteral("gespeichert"));
        QVERIFY(saveNow(*s.w));
        QVERIFY(onlyTheJournal());
        r.proxy.setDown(true);
        edit(s)->setText(QStringLiteral("vorgemerkt"));
        QVERIFY(saveNow(*s.w));
        QVERIFY(onlyTheJournal());
        r.proxy.setDown(false);
        s.w->client().desk.drain();
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.waiting() == 0; }, 20000));
        QVERIFY(onlyTheJournal());
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(names(r.db), (std::vector<std::string>{"gespeichert", "vorgemerkt"}));
    }

    // The journal damaged while the window was closed: the next start sets it
    // aside, says so in one box (the file, what may be in it, whom to call),
    // and the kept patient salvaged from it is stored once.
    void aDamagedJournalAtStartIsSaidAndItsPatientStored()
    {
        REQUIRE_SERVER();
        Relayed r;
        Session &s = r.s;
        r.proxy.setDown(true);
        edit(s)->setText(QStringLiteral("vorgemerkt"));
        s.dialogs.answers = {true};
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.w->client().desk.waiting(), 1);
        const QString file = s.w->client().journal.file();
        s.w.reset();
        damageIndexOf(file);
        r.proxy.setDown(false);
        s.dialogs.errors.clear();
        s.w = std::make_unique<Tmain>(s.dir.path());
        s.connectLink();
        QVERIFY(QTest::qWaitFor([&] { return !s.dialogs.errors.isEmpty(); }, 5000));
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        s.w->client().desk.drain();
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.waiting() == 0; }, 20000));
        QCOMPARE(s.dialogs.errors.size(), 1);
        const QString box = s.dialogs.errors[0];
        QVERIFY2(box.contains(QStringLiteral("besch\u00e4digt")) && box.contains(QStringLiteral(".beschaedigt.sqlite")) &&
                     box.contains(QStringLiteral("die IT verst\u00e4ndigen")),
                 qPrintable(box));
        QCOMPARE(names(r.db), std::vector<std::string>{"vorgemerkt"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
    }

    // The data folder removed while the window runs: "Ja" is refused as a
    // failing disk and the patient stays in the mask; the journal is made
    // anew where it was, with the patient kept before; the next "Ja" keeps;
    // the next start stores both, each once.
    void aRemovedDataFolderRefusesTheNextKeepAndLosesNothing()
    {
        REQUIRE_SERVER();
        Relayed r;
        Session &s = r.s;
        r.proxy.setDown(true);
        edit(s)->setText(QStringLiteral("Erster"));
        s.dialogs.answers = {true};
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.w->client().desk.waiting(), 1);
        QVERIFY(QDir(s.dir.dataDir()).removeRecursively());

        edit(s)->setText(QStringLiteral("Zweiter"));
        s.dialogs.errors.clear();
        s.dialogs.answers = {true};
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.errors.size(), 1);
        const QString box = s.dialogs.errors[0];
        QVERIFY2(box.contains(q(util::msg::journalVanished)) && box.contains(QStringLiteral("bleibt in der Maske")),
                 qPrintable(box));
        QCOMPARE(edit(s)->text(), QStringLiteral("Zweiter"));
        QVERIFY(QFileInfo::exists(s.w->client().journal.file()));
        s.dialogs.answers = {true};
        QVERIFY(saveNow(*s.w));
        QCOMPARE(s.dialogs.errors.size(), 1);
        QCOMPARE(s.w->client().desk.waiting(), 2);

        // Ended now, as by a kill: the next start reads the new file.
        s.w.reset();
        r.proxy.setDown(false);
        s.w = std::make_unique<Tmain>(s.dir.path());
        s.connectLink();
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
        s.w->client().desk.drain();
        QVERIFY(QTest::qWaitFor([&] { return s.w->client().desk.waiting() == 0; }, 20000));
        QCOMPARE(names(r.db), (std::vector<std::string>{"Erster", "Zweiter"}));
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 2; }));
    }

private:
    // Garbage over the root page of the journal's stage index: SQLite calls
    // the file damaged, and every patient in it still reads.
    static void damageIndexOf(const QString &file)
    {
        std::int64_t page = 0, size = 4096;
        {
            sqlite::Database d(file.toStdString(), sqlite::Database::Mode::ReadOnly);
            sqlite::Statement ps(d, "PRAGMA page_size");
            QVERIFY(ps.step());
            size = ps.integer(0);
            sqlite::Statement root(d, "SELECT rootpage FROM sqlite_master WHERE name = 'patient_stage'");
            QVERIFY(root.step());
            page = root.integer(0);
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite) && f.seek((page - 1) * size));
        f.write(QByteArray(int(size), '\x5a'));
    }
};

QTEST_MAIN(TstJournalFaults)
#include "tst_journalfaults.moc"
