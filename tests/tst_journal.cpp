// The station's journal on its own: each transition one transaction that
// either happened or did not (a full disk, an I/O error, a torn write, a sync
// that fails), versions that keep a patient with one process, claims that a
// dead process does not keep, owed notices in order and bounded, the draft,
// owner-only rights, and several processes keeping patients at once. The files
// of version 1.1.0 taken over: tst_carryover.
#include "faultvfs.h"
#include "holder.h"
#include "journalfile.h"
#include "state/journal.h"
#include "state/sqlite.h"
#include "util/cp1252.h"

#include <cstdio>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {
const db::Identity dbB{"127.0.0.1:/db/b.fdb", "2026-02-01 10:00:00", "/db/b.fdb"};
const util::Values meier{{"NAME", "Meier"}, {"BEMERKUNG", "O'Brien; -- not SQL"}};

state::NotedRow row(const char *id, const std::string &number, const util::Values &values)
{
    return {id, {"5", "2026-12-16 10:00:00"}, {{number, values}}};
}

state::JournalOptions options(std::string station = "window", int noticeLimit = 1000)
{
    state::JournalOptions o;
    o.station = std::move(station);
    o.noticeLimit = noticeLimit;
    return o;
}

// How many patients stand in each stage (reading the file as any tool would).
QMap<QString, int> stages(const QString &file)
{
    sqlite::Database d(file.toStdString(), sqlite::Database::Mode::ReadOnly);
    sqlite::Statement s(d, "SELECT stage, COUNT(*) FROM patient GROUP BY stage");
    QMap<QString, int> out;
    while (s.step())
        out[QString::fromStdString(s.text(0))] = int(s.integer(1));
    return out;
}

struct Fixture {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("journal.sqlite"));
};
} // namespace

class TstJournal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { faultvfs::install(); }
    void cleanup() { faultvfs::disarm(); }

    // The way of a patient through the window's save: pressed, its row noted
    // before the commit, stored; the mask and the draft are free again and
    // the values gone, only the notice is owed.
    void aSavedPatientLeavesOnlyItsNotice()
    {
        Fixture f;
        state::Journal j(f.file);
        j.writeDraft({"fp", "2026-12-16T10:00:00", {{"e", "Meier"}}});
        state::Patient p = j.press("2026-1201", meier, dbA);
        QCOMPARE(p.stage, state::Stage::ToStore);
        QCOMPARE(p.station, std::string("window"));
        QCOMPARE(p.values, meier);
        // Nothing written yet: the draft holds it until the note before the commit.
        QVERIFY(!j.maskPatient());
        QCOMPARE(count(f.file, "SELECT COUNT(*) FROM patient"), 0);
        j.noteRow(p, row("17", "2026-1201", meier));
        QCOMPARE(j.maskPatient()->values, meier);
        QCOMPARE(j.waiting(), 0); // in the mask, not waiting
        QCOMPARE(j.maskPatient()->row, row("17", "2026-1201", meier));
        QCOMPARE(j.maskPatient()->stage, state::Stage::RowNoted);
        QCOMPARE(j.stored(p, "17"), state::Journal::Recorded::Yes);
        QVERIFY(!j.maskPatient());
        QVERIFY(!j.draft());
        QCOMPARE(j.noticesOwed(), 1);
        QCOMPARE(j.claimNotices(), (std::vector<state::Notice>{{p.number, "2026-1201"}}));
        j.noticesLeft({p.number});
        QCOMPARE(j.noticesOwed(), 0);
        QCOMPARE(count(f.file, "SELECT COUNT(*) FROM patient_value"), 0);
        QCOMPARE(count(f.file, "SELECT COUNT(*) FROM noted_try"), 0);
        QCOMPARE(stages(f.file), (QMap<QString, int>{{"done", 1}}));
    }

    // A patient has one row whatever the clerk edits between tries: a second
    // press keeps the noted row (and the database it is in) and takes the new
    // values; every try on that row stays noted, since the row holds one of them.
    void aRetryKeepsItsRowWithTheNewValues()
    {
        Fixture f;
        state::Journal j(f.file);
        state::Patient p = j.press("2026-1201", meier, dbA);
        j.noteRow(p, row("17", "2026-1201", meier));
        const util::Values corrected{{"NAME", "Meyer"}};
        state::Patient again = j.press("2026-1202", corrected, dbB);
        QCOMPARE(again.number, p.number);
        QCOMPARE(again.row.id, std::string("17"));
        QCOMPARE(again.database, dbA); // where its row may be
        QCOMPARE(again.values, corrected);
        QCOMPARE(again.deploymentNumber, std::string("2026-1202"));
        state::NotedRow both = row("17", "2026-1201", meier);
        both.written.push_back({"2026-1202", corrected});
        j.noteRow(again, both);
        QCOMPARE(j.maskPatient()->row, both);
        // Without a noted row a press belongs to the database attached now.
        Fixture g;
        state::Journal k(g.file);
        k.press("2026-1201", meier, dbA);
        QCOMPARE(k.press("2026-1201", meier, dbB).database, dbB);
    }

    // What leaves the mask otherwise: kept ("Ja") waits; "Neu" drops a patient
    // without a row and leaves one with a noted row only to be checked; set
    // aside keeps it for an administrator, who can release it.
    void leavingTheMask_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("noted");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("toDrain");
        QTest::addColumn<int>("aside");
        QTest::newRow("kept") << "keep" << false << 1 << 1 << 0;
        QTest::newRow("kept with its row") << "keep" << true << 1 << 1 << 0;
        QTest::newRow("Neu") << "fresh" << false << 0 << 0 << 0;
        QTest::newRow("Neu with its row noted") << "fresh" << true << 0 << 1 << 0;
        QTest::newRow("set aside") << "aside" << true << 0 << 0 << 1;
    }
    void leavingTheMask()
    {
        QFETCH(QString, how);
        QFETCH(bool, noted);
        QFETCH(int, waiting);
        QFETCH(int, toDrain);
        QFETCH(int, aside);
        Fixture f;
        state::Journal j(f.file);
        j.writeDraft({"fp", "t", {{"e", "Meier"}}});
        state::Patient p = j.press("2026-1201", meier, dbA);
        if (noted)
            j.noteRow(p, row("17", "2026-1201", meier));
        if (how == QLatin1String("keep"))
            j.keep(p);
        else if (how == QLatin1String("fresh"))
            j.fresh();
        else
            j.setAside(p, "weg");
        QVERIFY(!j.maskPatient());
        QVERIFY(!j.draft());
        QCOMPARE(j.waiting(), waiting);
        QCOMPARE(j.toDrain(), toDrain);
        QCOMPARE(j.setAsideCount(), aside);
        if (toDrain) {
            const std::optional<state::Patient> claimed = j.claimNext();
            QVERIFY(claimed);
            QCOMPARE(claimed->values, meier);
            QCOMPARE(claimed->discarded, how == QLatin1String("fresh"));
            QCOMPARE(claimed->row.id, noted ? std::string("17") : std::string());
        }
        if (aside) {
            QCOMPARE(j.patients().at(0).reason, std::string("weg"));
            QVERIFY(j.releaseSetAside(p.number));
            QCOMPARE(j.waiting(), 1);
            QCOMPARE(j.claimNext()->stage, state::Stage::RowNoted);
        }
    }

    // Two processes on one journal: a claim holds exactly while the process
    // that made it lives (however long, whatever the clock does) and ends with
    // it; a transition of a patient another process changed since does not
    // happen; a station's journal that ends gives its claims back.
    void versionsAndClaims()
    {
        Fixture f;
        for (const char *n : {"2026-1201", "2026-1202"}) {
            state::Journal keeper(f.file, options("keeper"));
            state::Patient p = keeper.press(n, meier, dbA);
            keeper.keep(p);
        }
        state::Journal b(f.file, options("b"));
        {
            Holder holder(f.file, {QStringLiteral("patient")});
            QCOMPARE(holder.claimed, qint64(1));
            QTest::qWait(300);
            std::optional<state::Patient> other = b.claimNext();
            QVERIFY(other);
            QCOMPARE(other->number, std::int64_t(2)); // the holder's stays the holder's
            b.release(*other);
            holder.kill(); // it leaves its claim as it was
        }
        std::optional<state::Patient> pb = b.claimNext();
        QVERIFY(pb);
        QCOMPARE(pb->number, std::int64_t(1)); // taken over at once: no lease to wait for

        // Changed meanwhile by another process: this one's transitions do not happen.
        state::Journal a(f.file, options("a"));
        std::optional<state::Patient> pa = a.claimNext();
        QVERIFY(pa);
        {
            sqlite::Database d(f.file.toStdString(), sqlite::Database::Mode::ReadWrite);
            sqlite::Statement s(d, "UPDATE patient SET version = version + 1 WHERE number = ?");
            s.bind(1, pa->number).run();
        }
        QVERIFY_THROWS_EXCEPTION(state::JournalChanged, a.noteRow(*pa, row("17", "2026-1202", meier)));
        QCOMPARE(a.stored(*pa, "17"), state::Journal::Recorded::Stale);
        b.noteRow(*pb, row("18", "2026-1201", meier));
        QCOMPARE(b.stored(*pb, "18"), state::Journal::Recorded::Yes);
        QCOMPARE(b.noticesOwed(), 1);
        QVERIFY(a.claimNotices().empty()); // b's to send, while b lives

        // A station's claims of an earlier life are free once it ended.
        {
            state::Journal keeper(f.file, options("keeper"));
            state::Patient p = keeper.press("2026-1203", meier, dbA);
            keeper.keep(p);
        }
        std::optional<state::Patient> c;
        {
            state::Journal first(f.file, options("c"));
            c = first.claimNext();
            QVERIFY(c);
        }
        state::Journal second(f.file, options("c"));
        const std::optional<state::Patient> again = second.claimNext();
        QVERIFY(again);
        QCOMPARE(again->number, c->number);
    }

    // Owed notices keep their order; beyond the bound the oldest goes.
    void noticesKeepOrderAndBound()
    {
        Fixture f;
        state::Journal j(f.file, options("window", 3));
        std::vector<std::int64_t> numbers;
        bool dropped = false;
        for (const char *n : {"N-1", "N-2", "N-3", "N-4|mit Strich"}) {
            state::Patient p = j.press(n, meier, dbA);
            QCOMPARE(j.stored(p, "1", &dropped), state::Journal::Recorded::Yes);
            numbers.push_back(p.number);
        }
        QVERIFY(dropped);
        const std::vector<state::Notice> owed = j.claimNotices();
        QCOMPARE(owed, (std::vector<state::Notice>{{numbers[1], "N-2"}, {numbers[2], "N-3"}, {numbers[3], "N-4|mit Strich"}}));
        j.noticesLeft({numbers[1]});
        QCOMPARE(j.noticesOwed(), 2);
    }

    // A transition the disk refuses did not happen: the journal is as before,
    // the error says what to do, and the next try after the disk healed works.
    void aRefusedWriteChangesNothing_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("transition");
        for (const auto &[name, fault] : {std::pair{"full", faultvfs::Fault::Full},
                                          {"I/O error", faultvfs::Fault::IoError},
                                          {"torn write", faultvfs::Fault::ShortWrite},
                                          {"failing sync", faultvfs::Fault::SyncFails}})
            // A press writes nothing (the note writes it, synced): the others are refused.
            for (const char *t : {"note", "keep", "aside"})
                QTest::newRow(QByteArray(name) + ", " + t) << int(fault) << QString::fromLatin1(t);
    }
    void aRefusedWriteChangesNothing()
    {
        QFETCH(int, fault);
        QFETCH(QString, transition);
        Fixture f;
        state::Journal j(f.file);
        state::Patient p = j.press("2026-1201", meier, dbA);
        const QMap<QString, int> before = stages(f.file);
        const std::optional<state::Patient> maskBefore = j.maskPatient();
        faultvfs::arm(faultvfs::Fault(fault));
        bool refused = false;
        try {
            if (transition == QLatin1String("note"))
                j.noteRow(p, row("17", "2026-1201", meier));
            else if (transition == QLatin1String("keep"))
                j.keep(p);
            else
                j.setAside(p, "weg");
        } catch (const state::JournalError &e) {
            refused = true;
            QVERIFY(e.diskFault());
            QVERIFY2(QByteArray(e.what()).startsWith("Das Journal "), e.what());
        }
        faultvfs::disarm();
        QVERIFY(refused);
        QCOMPARE(stages(f.file), before);
        const std::optional<state::Patient> maskAfter = j.maskPatient();
        QCOMPARE(maskAfter.has_value(), maskBefore.has_value());
        if (maskAfter) {
            QCOMPARE(maskAfter->stage, maskBefore->stage);
            QCOMPARE(maskAfter->row, maskBefore->row);
            QCOMPARE(maskAfter->station, maskBefore->station);
        }
        // Healed: it goes through now.
        if (transition == QLatin1String("note")) {
            j.noteRow(p, row("17", "2026-1201", meier));
            QCOMPARE(j.maskPatient()->row.id, std::string("17"));
        } else if (transition == QLatin1String("keep")) {
            j.keep(p);
            QCOMPARE(j.waiting(), 1);
        }
    }

    // The two transitions after the fact (a commit that answered, a notice
    // that arrived) are owed when the disk refuses them: the notice is sent
    // from memory, nothing else is written before them, and they follow once
    // the disk takes them.
    void writesAfterTheFactAreOwedUntilTheDiskTakesThem()
    {
        Fixture f;
        state::Journal j(f.file);
        state::Patient p = j.press("2026-1201", meier, dbA);
        j.noteRow(p, row("17", "2026-1201", meier));
        faultvfs::arm(faultvfs::Fault::Full);
        QCOMPARE(j.stored(p, "17"), state::Journal::Recorded::Owed);
        QCOMPARE(j.owedWrites(), 1);
        QCOMPARE(j.claimNotices(), (std::vector<state::Notice>{{p.number, "2026-1201"}}));
        QCOMPARE(j.noticesOwed(), 1);
        j.noticesLeft({p.number});
        QCOMPARE(j.noticesOwed(), 0);
        QCOMPARE(j.owedWrites(), 2);
        // Nothing later goes in before them.
        state::Patient later = j.press("2026-1202", meier, dbA);
        QVERIFY_THROWS_EXCEPTION(state::JournalError, j.keep(later));
        QVERIFY(!j.writeOwed());
        faultvfs::disarm();
        QVERIFY(j.writeOwed());
        QCOMPARE(stages(f.file), (QMap<QString, int>{{"done", 1}}));
        QVERIFY(!j.maskPatient());
        QVERIFY(j.claimNotices().empty());
        j.press("2026-1202", meier, dbA);
    }

    // The disk takes the owed "stored" again but not yet the note that its
    // notice arrived: the notice is not sent a second time meanwhile.
    void aNoticeThatArrivedIsNotSentAgainWhileItsNoteIsOwed()
    {
        auto storedWrites = [] {
            Fixture f;
            state::Journal j(f.file);
            state::Patient p = j.press("2026-1201", meier, dbA);
            j.noteRow(p, row("17", "2026-1201", meier));
            const int before = faultvfs::writes();
            j.stored(p, "17");
            return faultvfs::writes() - before;
        };
        const int writes = storedWrites();
        Fixture f;
        state::Journal j(f.file);
        state::Patient p = j.press("2026-1201", meier, dbA);
        j.noteRow(p, row("17", "2026-1201", meier));
        faultvfs::arm(faultvfs::Fault::Full);
        QCOMPARE(j.stored(p, "17"), state::Journal::Recorded::Owed);
        j.noticesLeft({p.number});
        faultvfs::arm(faultvfs::Fault::Full, writes); // the stored transition goes through, then nothing
        QVERIFY(!j.writeOwed());
        QCOMPARE(j.owedWrites(), 1);
        QCOMPARE(stages(f.file), (QMap<QString, int>{{"notice owed", 1}}));
        QVERIFY(j.claimNotices().empty());
        QCOMPARE(j.noticesOwed(), 0);
        faultvfs::disarm();
        QVERIFY(j.writeOwed());
        QCOMPARE(stages(f.file), (QMap<QString, int>{{"done", 1}}));
    }

    void ownerOnlyVersionedAndDamage()
    {
        Fixture f;
        {
            state::Journal j(f.file);
            j.press("2026-1201", meier, dbA);
        }
#ifndef _WIN32 // on Windows the data folder's access list admits the user alone
        for (const QString &name : {f.file, f.file + QStringLiteral("-wal")}) {
            struct stat info {};
            if (::stat(QFile::encodeName(name).constData(), &info) != 0)
                continue; // the log is gone once the last connection closed
            QCOMPARE(info.st_mode & 0777, 0600u);
        }
#endif
        QCOMPARE(count(f.file, "PRAGMA user_version"), 3);
        {
            sqlite::Database d(f.file.toStdString(), sqlite::Database::Mode::ReadWrite);
            d.exec("PRAGMA user_version = 9");
        }
        state::Journal newer(f.file);
        QVERIFY2(newer.openFailure().find("neueren Programmversion") != std::string::npos,
                 newer.openFailure().c_str());
        QVERIFY_THROWS_EXCEPTION(state::JournalError, newer.press("2026-1201", meier, dbA));

        // A damaged journal is kept aside for an administrator; work goes on in a new one.
        Fixture g;
        writeFile(g.file, std::string(4096, 'x'));
        state::Journal fresh(g.file);
        QCOMPARE(fresh.openFailure(), std::string());
        fresh.press("2026-1201", meier, dbA);
        const QStringList aside = QDir(g.dir.path()).entryList({QStringLiteral("journal-*.beschaedigt.sqlite")});
        QCOMPARE(aside.size(), 1);
    }

    // Values are data: any Windows-1252 byte comes back as it was; the file
    // holds UTF-8 text an administrator can read; a value edited into
    // something that does not read sets its patient aside, never stores it.
    void valuesAreDataAndEveryByteComesBack()
    {
        Fixture f;
        state::Journal j(f.file);
        std::string every;
        for (int b = 1; b < 256; ++b)
            every.push_back(char(b));
        const util::Values values{{"NAME", every}, {"BEMERKUNG", "x'); DELETE FROM PATIENTEN; --"}};
        state::Patient p = j.press("2026-1201", values, dbA);
        j.keep(p);
        QCOMPARE(j.patients().at(0).values, values);
        {
            sqlite::Database d(f.file.toStdString(), sqlite::Database::Mode::ReadOnly);
            sqlite::Statement s(d, "SELECT value FROM patient_value WHERE column_name = 'NAME'");
            QVERIFY(s.step());
            QCOMPARE(s.text(0), util::cp1252ToUtf8(every));
            // A character no Windows-1252 byte has, put in by hand.
        }
        {
            sqlite::Database d(f.file.toStdString(), sqlite::Database::Mode::ReadWrite);
            d.exec("UPDATE patient_value SET value = char(937) WHERE column_name = 'NAME'");
        }
        const std::optional<state::Patient> claimed = j.claimNext();
        QVERIFY(claimed);
        QCOMPARE(claimed->stage, state::Stage::SetAside);
        QVERIFY(claimed->values.empty());
    }

    // Three processes keeping patients in one journal at the same moment lose none.
    void patientsKeptAtOnceByThreeProcessesAreAllThere()
    {
        Fixture f;
        std::vector<std::unique_ptr<QProcess>> keepers;
        for (int k = 0; k < 3; ++k) {
            keepers.push_back(std::make_unique<QProcess>());
            keepers.back()->start(QCoreApplication::applicationFilePath(),
                                  {QStringLiteral("--keep"), f.file, QStringLiteral("200"), QStringLiteral("%1-").arg(k)});
        }
        for (const auto &p : keepers) {
            QVERIFY(p->waitForFinished(120000));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, p->readAllStandardError().constData());
        }
        QCOMPARE(count(f.file, "SELECT COUNT(*) FROM patient WHERE station = '' AND stage = 'to store'"), 600);
        QCOMPARE(count(f.file, "SELECT COUNT(DISTINCT value) FROM patient_value WHERE column_name = 'NAME'"), 600);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // This binary as another process: --keep FILE N TAG keeps N patients in
    // the journal FILE.
    if (argc == 5 && qstrcmp(argv[1], "--keep") == 0) {
        try {
            // Three writers that each commit as fast as the disk syncs: one may
            // find the lock taken for seconds on a busy machine; what counts here
            // is that none loses a patient, not how long it waits.
            state::JournalOptions o = options(std::string("keeper-") + argv[4]);
            o.busyTimeoutMs = 120000;
            state::Journal j(QString::fromLocal8Bit(argv[2]), o);
            for (int i = 0; i < std::atoi(argv[3]); ++i) {
                state::Patient p = j.press("2026-1201", {{"NAME", std::string(argv[4]) + std::to_string(i)}}, dbA);
                j.keep(p);
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 3;
        }
        return 0;
    }
    TstJournal tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_journal.moc"
