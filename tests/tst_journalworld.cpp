// The station's journal where the world is less kind than a kill: a power cut
// keeps only what was synced, the wall clock is stepped, the disk fails while
// a patient is read back, and two processes race on one folder.
//
// What a power cut may cost (the rule this journal keeps): no patient shown as
// stored or kept is lost, none is stored twice, and a notice is repeated only
// when the cut fell between its sending and the sync of its arrival.
#include "faultvfs.h"
#include "holder.h"
#include "state/journal.h"
#include "state/sqlite.h"
#include "util/messages.h"
#include "util/wallclock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdio>

namespace {
const db::Identity dbA{"127.0.0.1:/db/a.fdb", "2026-01-01 10:00:00", "/db/a.fdb"};
const util::Values meier{{"NAME", "Meier"}};

state::NotedRow row17() { return {"17", {"5", "2026-12-16 10:00:00"}, {{"2026-1201", meier}}}; }

// The stage and station of the journal's first patient ("" when there is none).
std::pair<std::string, std::string> firstPatient(const QString &file)
{
    sqlite::Database d(file.toStdString(), sqlite::Database::Mode::ReadOnly);
    sqlite::Statement s(d, "SELECT stage, station FROM patient ORDER BY number LIMIT 1");
    if (!s.step())
        return {};
    return {s.text(0), s.text(1)};
}

// This binary as the station that loses its power: the patient's way up to
// `point`, then the cut.
[[noreturn]] void cutAfter(const QString &file, const std::string &point)
{
    faultvfs::trackUnsynced(true);
    faultvfs::install();
    state::Journal j(file);
    state::Patient p = j.press("2026-1201", meier, dbA);
    if (point == "keep") {
        j.keep(p);
    } else if (point != "press") {
        j.noteRow(p, row17());
        if (point != "note") {
            j.stored(p, "17");
            if (point != "stored") {
                const std::vector<state::Notice> sent = j.claimNotices();
                j.noticesLeft({sent.at(0).patient});
            }
        }
    }
    faultvfs::powerCut();
#ifdef SIGKILL
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
}
} // namespace

class TstJournalWorld : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { faultvfs::install(); }
    void cleanup()
    {
        faultvfs::disarm();
        util::stepWallClock(-stepped_);
        stepped_ = 0;
    }

    // The power goes right after a transition: what the journal holds then.
    void aPowerCutKeepsWhatWasShown_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<QStringList>("stages"); // what may be found ("": nothing)
        QTest::addColumn<bool>("kept");          // waiting to be stored (no station)
        // Nothing was shown yet: the patient may be gone, or still the mask's.
        QTest::newRow("pressed") << "press" << QStringList{"", "to store"} << false;
        // Synced before the commit goes out: the restart finds the row or proves it absent.
        QTest::newRow("its row noted") << "note" << QStringList{"row noted"} << false;
        // "Stored" is not synced: the cut takes it, the noted row stays, and the
        // restart finds that row stored and owes its notice once.
        QTest::newRow("stored") << "stored" << QStringList{"row noted"} << false;
        // The notice reached the server: never owed again, however quiet the station stays.
        QTest::newRow("its notice arrived") << "left" << QStringList{"done"} << false;
        // "Ja": kept, as the box said.
        QTest::newRow("kept") << "keep" << QStringList{"to store"} << true;
    }
    void aPowerCutKeepsWhatWasShown()
    {
        QFETCH(QString, point);
        QFETCH(QStringList, stages);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString file = state::Journal::fileIn(dir.path());
        QProcess station;
        station.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--cut"), file, point});
        QVERIFY(station.waitForFinished(30000));
        QVERIFY(station.exitStatus() == QProcess::CrashExit || station.exitCode() == 137);
        const auto [stage, where] = firstPatient(file);
        QVERIFY2(stages.contains(QString::fromStdString(stage)), stage.c_str());
        if (kept)
            QCOMPARE(where, std::string());
        // And the journal opens as it was left.
        state::Journal j(file);
        QCOMPARE(j.openFailure(), std::string());
        QCOMPARE(j.noticesOwed(), 0);
    }

    // A save syncs the journal once before its commit (the note), and once
    // more after its notice's acknowledgement; "stored" in between is not synced.
    void oneSyncOnTheClerksPathAndOneAfterTheAcknowledgement()
    {
        QTemporaryDir dir;
        state::Journal j(state::Journal::fileIn(dir.path()));
        const int saves = 50;
        int clerk = 0, after = 0;
        for (int i = 0; i < saves; ++i) {
            const int s0 = faultvfs::syncs();
            state::Patient p = j.press("2026-1201", meier, dbA);
            j.noteRow(p, {std::to_string(i + 1), {"5", "t"}, {{"2026-1201", meier}}});
            QCOMPARE(j.stored(p, std::to_string(i + 1)), state::Journal::Recorded::Yes);
            const int s1 = faultvfs::syncs();
            j.noticesLeft({j.claimNotices().at(0).patient});
            clerk += s1 - s0;
            after += faultvfs::syncs() - s1;
        }
        // The log's header is synced too whenever it starts over after a checkpoint.
        QVERIFY2(clerk >= saves && clerk <= saves + 3, qPrintable(QString::number(clerk)));
        QVERIFY2(after >= saves && after <= saves + 3, qPrintable(QString::number(after)));
    }

    // Killed while "stored" is owed (the disk refused it) after its notice
    // left from memory: the journal still holds the row noted, so the restart
    // finds it stored and owes the notice again. The notice comes twice then:
    // the price of telling the server while the disk refuses, which closing
    // asks about first.
    void aKillWhileStoredIsOwedOwesTheNoticeAgain()
    {
        QTemporaryDir dir;
        const QString file = state::Journal::fileIn(dir.path());
        QProcess station;
        station.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--owe"), file});
        QVERIFY(station.waitForFinished(30000));
        QVERIFY(station.exitStatus() == QProcess::CrashExit || station.exitCode() == 137);
        QCOMPARE(station.readAllStandardOutput().trimmed(), QByteArray("sent from memory"));
        QCOMPARE(firstPatient(file).first, std::string("row noted"));
    }

    // A claim does not follow the wall clock: stepped forward past any lease,
    // a live holder keeps its claim; stepped back an hour, a dead holder's
    // claim is free at once.
    void claimsDoNotFollowTheWallClock()
    {
        QTemporaryDir dir;
        const QString file = state::Journal::fileIn(dir.path());
        {
            state::Journal keeper(file);
            state::Patient p = keeper.press("2026-1201", meier, dbA);
            keeper.keep(p);
        }
        state::JournalOptions o;
        o.station = "other";
        state::Journal other(file, o);
        Holder holder(file, {QStringLiteral("patient")});
        QVERIFY(holder.claimed > 0);
        step(24LL * 3600 * 1000);
        QVERIFY(!other.claimNext());
        step(-25LL * 3600 * 1000);
        holder.kill();
        const std::optional<state::Patient> p = other.claimNext();
        QVERIFY(p);
        QCOMPARE(p->number, std::int64_t(holder.claimed));
    }

    // The disk fails while a claimed patient is read back: the message names
    // the disk's fault (never "no transaction is active"), nothing is claimed
    // for good, and the patient is there once the disk works again.
    void aReadErrorWhileClaimingSaysWhatFailed_data()
    {
        QTest::addColumn<int>("after"); // reads before the failing one
        for (int after : {0, 1, 2, 3, 4, 6, 8, 12})
            QTest::newRow(qPrintable(QStringLiteral("after %1 reads").arg(after))) << after;
    }
    void aReadErrorWhileClaimingSaysWhatFailed()
    {
        QFETCH(int, after);
        QTemporaryDir dir;
        const QString file = state::Journal::fileIn(dir.path());
        state::Journal j(file);
        {
            // Written by another process: this one reads the pages anew.
            state::JournalOptions o;
            o.station = "keeper";
            state::Journal keeper(file, o);
            state::Patient p = keeper.press("2026-1201", meier, dbA);
            keeper.keep(p);
        }
        faultvfs::arm(faultvfs::Fault::ReadFails, after, 1);
        std::optional<state::Patient> p;
        try {
            p = j.claimNext();
        } catch (const state::JournalError &e) {
            const std::string text = e.what();
            QVERIFY2(text.find("no transaction") == std::string::npos, e.what());
            QVERIFY2(text.find(util::msg::journalIo) != std::string::npos, e.what());
        }
        faultvfs::disarm();
        if (!p) // the failing read came first: the patient waits, unclaimed
            p = j.claimNext();
        QVERIFY(p);
        QCOMPARE(p->values, meier);
        QCOMPARE(p->stage, state::Stage::ToStore);
    }

    // A check that another process decided meanwhile is not written over.
    void aCheckedPatientChangedMeanwhileIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString file = state::Journal::fileIn(dir.path());
        state::Journal j(file);
        state::Patient p = j.press("2026-1201", meier, dbA);
        j.noteRow(p, row17());
        j.fresh();
        std::optional<state::Patient> checked = j.claimNext();
        QVERIFY(checked && checked->discarded);
        {
            sqlite::Database d(file.toStdString(), sqlite::Database::Mode::ReadWrite);
            sqlite::Statement s(d, "UPDATE patient SET version = version + 1 WHERE number = ?");
            s.bind(1, checked->number).run();
        }
        QVERIFY_THROWS_EXCEPTION(state::JournalChanged, j.dropChecked(*checked));
        QCOMPARE(firstPatient(file).first, std::string("row noted"));
    }

    // A damaged journal is set aside, and what still reads of it comes into
    // the new one, each once: the kept patient, the mask's with its noted row
    // and its draft, the owed notice, the one set aside before. A patient whose
    // values do not read whole is set aside, since its state is not certain.
    void aDamagedJournalIsSalvaged_data()
    {
        QTest::addColumn<QString>("page"); // what is made unreadable
        QTest::addColumn<int>("patients");
        QTest::addColumn<int>("notices");
        QTest::addColumn<int>("aside");
        QTest::addColumn<bool>("failure");
        QTest::newRow("an index") << "patient_stage" << 2 << 1 << 1 << false;
        // Every value is on that page: the patients with values are not certain.
        QTest::newRow("the patients' values") << "patient_value" << 0 << 1 << 3 << false;
        // Nothing reads: the file is kept, the clerk told, nothing invented.
        QTest::newRow("the file's header") << "header" << 0 << 0 << 0 << true;
    }
    void aDamagedJournalIsSalvaged()
    {
        QFETCH(QString, page);
        QFETCH(int, patients);
        QFETCH(int, notices);
        QFETCH(int, aside);
        QFETCH(bool, failure);
        QTemporaryDir dir;
        const QString file = state::Journal::fileIn(dir.path());
        {
            state::JournalOptions keeper;
            keeper.station = "keeper";
            state::Journal k(file, keeper);
            state::Patient a = k.press("2026-1201", {{"NAME", "Kept"}}, dbA);
            k.keep(a);
            state::Patient c = k.press("2026-1203", {{"NAME", "Gemeldet"}}, dbA);
            k.noteRow(c, row17());
            k.stored(c, "17");
            state::Patient d = k.press("2026-1204", {{"NAME", "Beiseite"}}, dbA);
            k.setAside(d, "so");
            state::Journal w(file);
            state::Patient b = w.press("2026-1202", {{"NAME", "In der Maske"}}, dbA);
            w.noteRow(b, {"18", {"5", "x"}, {{"2026-1202", {{"NAME", "In der Maske"}}}}});
            w.writeDraft({"fp", "then", {{"name", "In der Maske"}}});
        }
        damage(file, page);

        state::Journal j(file);
        QCOMPARE(j.openFailure(), std::string());
        const std::vector<state::Salvage> told = j.takeDamage();
        QCOMPARE(told.size(), size_t(1));
        QVERIFY(told[0].file.find(".beschaedigt.sqlite") != std::string::npos);
        QVERIFY(QFileInfo::exists(QDir(dir.path()).filePath(QString::fromStdString(told[0].file))));
        QCOMPARE(told[0].patients, patients);
        QCOMPARE(told[0].notices, notices);
        QCOMPARE(told[0].aside, aside);
        QCOMPARE(!told[0].failure.empty(), failure);
        QVERIFY(j.takeDamage().empty()); // told once
        QCOMPARE(j.noticesOwed(), notices);
        QCOMPARE(j.setAsideCount(), aside);
        if (patients) {
            QCOMPARE(j.waiting(), 1);
            const std::optional<state::Patient> mask = j.maskPatient();
            QVERIFY(mask);
            QCOMPARE(mask->row.id, std::string("18"));
            QCOMPARE(mask->row.written.size(), size_t(1));
            QVERIFY(j.draft());
        }
        // A second start salvages nothing again.
        const std::vector<state::Salvage> all = j.salvaged();
        QCOMPARE(all.size(), size_t(1));
        state::Journal again(file);
        QVERIFY(again.takeDamage().empty());
        QCOMPARE(again.patients().size(), size_t(patients + notices + aside));
    }

    // The data folder removed while the station runs: the next durable step
    // is refused as the disk's fault (never taken for done in a file nobody
    // will open again), the journal is made anew at its path with what it
    // held, and the step after works there.
    void aVanishedFolderIsNoticedAndMadeAnew()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        const QString file = state::Journal::fileIn(data);
        state::Journal j(file);
        state::Patient first = j.press("2026-1201", {{"NAME", "Erster"}}, dbA);
        j.keep(first);
        j.writeDraft({"fp", "then", {{"name", "Zweiter"}}});
#ifdef Q_OS_WIN
        QSKIP("Windows does not remove a folder whose files are open: the journal's folder cannot vanish under it");
#endif
        QVERIFY(QDir(data).removeRecursively());

        try {
            state::Patient second = j.press("2026-1202", {{"NAME", "Zweiter"}}, dbA);
            j.keep(second);
            QFAIL("a step into a removed file was taken for done");
        } catch (const state::JournalError &e) {
            QVERIFY(e.diskFault());
            QVERIFY2(std::string(e.what()).find(util::msg::journalVanished) != std::string::npos, e.what());
        }
        QVERIFY(QFileInfo::exists(file));
        state::Patient second = j.press("2026-1202", {{"NAME", "Zweiter"}}, dbA);
        j.keep(second);

        state::JournalOptions o;
        o.station = "next";
        state::Journal next(file, o); // what the next start reads
        QCOMPARE(next.waiting(), 2);
    }

private:
    // Garbage over the named table's or index's root page, or over the header.
    static void damage(const QString &file, const QString &what)
    {
        std::int64_t page = 1, size = 4096;
        {
            sqlite::Database d(file.toStdString(), sqlite::Database::Mode::ReadOnly);
            sqlite::Statement ps(d, "PRAGMA page_size");
            QVERIFY(ps.step());
            size = ps.integer(0);
            if (what != QLatin1String("header")) {
                sqlite::Statement root(d, "SELECT rootpage FROM sqlite_master WHERE name = ?");
                root.bind(1, what.toStdString());
                QVERIFY(root.step());
                page = root.integer(0);
            }
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek((page - 1) * size));
        f.write(QByteArray(what == QLatin1String("header") ? 100 : int(size), '\x5a'));
    }

    void step(std::int64_t ms)
    {
        util::stepWallClock(ms);
        stepped_ += ms;
    }
    std::int64_t stepped_ = 0;
};

// This binary as the station whose disk refuses "stored": the notice leaves
// from memory and arrives, then the process is killed.
[[noreturn]] void killWhileOwed(const QString &file)
{
    faultvfs::install();
    state::Journal j(file);
    state::Patient p = j.press("2026-1201", meier, dbA);
    j.noteRow(p, row17());
    faultvfs::arm(faultvfs::Fault::Full);
    if (j.stored(p, "17") == state::Journal::Recorded::Owed && j.claimNotices().size() == 1) {
        j.noticesLeft({p.number});
        std::printf("sent from memory\n");
    }
    std::fflush(stdout);
#ifdef SIGKILL
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--cut") == 0)
        cutAfter(QString::fromLocal8Bit(argv[2]), argv[3]);
    if (argc == 3 && qstrcmp(argv[1], "--owe") == 0)
        killWhileOwed(QString::fromLocal8Bit(argv[2]));
    TstJournalWorld tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_journalworld.moc"
