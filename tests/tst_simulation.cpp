// A station's life, simulated: a seeded random walk of what a clerk does
// (type, edit, save with "Ja" or "Nein", "Neu", close, start again, a changed
// mask) and of what goes wrong (the database refused, silent, a commit's answer
// lost; the journal's disk full, failing, writing half, not syncing; a kill at
// any step point; the QAV link dropped, also with frames the server's host
// never took; a start again with the same process number; a second process on
// the journal), run against the real client core (tests/simstation.cpp), the
// loopback Firebird server and the QAV simulator, and checked against a model
// of what must hold:
//
//   - every patient for which "gespeichert" was shown or "Ja" answered ends as
//     exactly one row, with the values last confirmed, in the chosen deployment
//     (one kept under another mask may be set aside instead, never stored twice);
//   - a stored patient opened as a correction keeps its one row, which ends
//     with the name last confirmed for it, or with what another station wrote
//     after that (the correction is then set aside or reloaded, never applied
//     over it), or with a name whose save may have landed without its answer;
//   - no patient twice;
//   - every row has at least one notice, and more only where the process died
//     while notices were on their way, or ended with their arrival unwritten
//     (counted from what the station said);
//   - nothing was shown as kept or stored that the journal did not hold.
//
// A run is deterministic in what it does, given its seed; a failing run prints
// its seed and the shortest sequence of steps found that still fails.
//
//   tst_simulation                      the seeds of a CI run (ROZ_SIM_SEEDS, default 1..8)
//   tst_simulation --seeds N [--from S] [--steps K]
//
// The steps and their notation are in simactions.{h,cpp}; the station process,
// the model, a run and its checks in simrun.{h,cpp} and simrun_step.cpp.
#include "dbfixture.h"
#include "simactions.h"
#include "simrun.h"

#include <QtTest>
#include <cstdlib>
#include <string>
#include <vector>

using namespace sim;

namespace {
int defaultSteps = 50;
bool shrinking = !qEnvironmentVariableIsSet("ROZ_SIM_NO_SHRINK");
} // namespace

class TstSimulation : public QObject {
    Q_OBJECT
public:
    std::uint64_t from = 1;
    int seeds = 8;

private Q_SLOTS:
    // Sequences that once failed, each kept as a case of its own.
    void namedSequences_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<QString>("steps");
        // A row that landed before the kill comes back in the mask; the next
        // patient typed over it is kept while the database is silent, and the
        // restart brings another mask.
        QTest::newRow("seed 132: a noted row kept under a silent database, then another mask")
            << quint64(132)
            << QStringLiteral("type 2; kill row.committed 1; save yes; type 2; db silent; save yes; mask");
        // A commit whose answer was lost is found stored and tried again; the
        // journal's disk refuses that try's note. The next patient typed over
        // it is kept for that row, and another mask cannot store its values:
        // the row (in another deployment) still owes its notice, and the values
        // must wait for an administrator, not vanish.
        QTest::newRow("seed 150: a row stored by an earlier try, its later values unstorable")
            << quint64(150)
            << QStringLiteral("type 0; db lose; disk sync 1 1; save yes; disk heal; type 2; db down; save yes; mask");
        // A power cut takes "stored" (not synced) after the confirmation: the
        // saved patient comes back in the mask with its noted row, and a new
        // patient typed over it must not be completed into that row.
        QTest::newRow("seed 45: a saved patient back in the mask after a power cut, another typed over it")
            << quint64(45)
            << QStringLiteral("type 1; blackhole on; save yes; cut journal.note 1; type 3; save yes; cut row.committed 1; "
                              "type 2");
        // Damaged twice: the second journal set aside had salvaged the first;
        // the first must not be salvaged again (its stored patient would come back).
        QTest::newRow("seed 95: a journal damaged twice, the clock stepped back between")
            << quint64(95)
            << QStringLiteral("type 3; cut notice.send 1; damage; drain; save yes; db lose; clock -60; close; type 3; "
                              "damage; disk heal; save yes");
        // A commit's answer lost, the power gone at its retry's note: the row of
        // the first try comes back in the mask. The client finds it stored and
        // says so; an edit afterwards is of an empty mask, not of that row.
        QTest::newRow("seed 7: a row found stored at the start, then the deployment edited")
            << quint64(7) << QStringLiteral("db lose; cut journal.note 2; type 2; save yes; db lose; edit dep; save yes");
        // A second process on the journal stores a kept patient and syncs its
        // notice's arrival; then the station's power goes: a sync flushes the
        // file for every process, so that arrival stays (the power cut once
        // undid it with the station's own unsynced writes).
        QTest::newRow("seed 1086: a power cut after another process synced the journal")
            << quint64(1086) << QStringLiteral("db down; db lose; cut journal.fresh 1; db up; type 0; save yes; type 3; second; fresh");
        // Damaged, the folder removed (the set-aside file with it), damaged
        // again within the same second: the second set-aside file is not taken
        // for the first, which the journal remembers as salvaged.
        QTest::newRow("seed 1818: damaged, the folder removed, damaged again")
            << quint64(1818) << QStringLiteral("type 3; blackhole on; damage; save no; kill row.insert 2; vanish; damage");
        // A power cut took "stored" after the confirmation; before the database
        // is back a patient is typed over the one brought back: asked at its
        // save, the clerk says it is another, and both are stored.
        QTest::newRow("seed 5021: another patient typed over a stored one brought back, the database away")
            << quint64(5021) << QStringLiteral("cut journal.fresh 1; blackhole on; type 3; save yes; db down; fresh; type 2; save yes");
        // Two notices reach the server while the journal's disk refuses for
        // good: their arrival is one owed write, lost at the close, and both
        // are sent again after the start.
        QTest::newRow("seed 2028: two notices arrived unrecorded, the disk still refusing at the close")
            << quint64(2028)
            << QStringLiteral("blackhole on; type 1; save no; type 1; save no; disk torn 2 -1; blackhole off; close");
        // A correction kept with "Ja", then the other mask: set aside, its row as it was.
        QTest::newRow("seed 636: a kept correction under the other mask")
            << quint64(636) << QStringLiteral("type 2; save yes; correct 899; db down; save yes; mask");
        // "Neu" in a correction cut by the power: the start brings the correction
        // back, and the new patient is typed only after "Neu" again.
        QTest::newRow("seed 1469: a correction back after a power cut at Neu")
            << quint64(1469)
            << QStringLiteral("type 0; cut journal.fresh 1; save yes; db lose; disk sync 2 3; correct 565 no; type 0");
        // A correction's "stored" the disk refused: the start brings it back,
        // another station changed the row meanwhile, and kept again it is set
        // aside, the row keeping that change.
        QTest::newRow("seed 7105: a correction back after its stored was refused, the row changed meanwhile")
            << quint64(7105)
            << QStringLiteral("type 2; save yes; disk sync 2 2; correct 364 yes; meddle 344; disk ioerr 2 -1; samepid; "
                              "meddle 765; disk heal; db down; save yes");
        // One given on the command line (ROZ_SIM_SEQUENCE), as a seed's shortest sequence is written.
        if (const QByteArray given = qgetenv("ROZ_SIM_SEQUENCE"); !given.isEmpty())
            QTest::newRow("given") << quint64(from) << QString::fromUtf8(given);
    }
    void namedSequences()
    {
        QFETCH(quint64, seed);
        QFETCH(QString, steps);
        REQUIRE_SERVER();
        Run run(seed, parseSteps(steps.toStdString()));
        const QStringList violations = run.execute();
        std::string report;
        for (const QString &v : violations)
            report += "  " + v.toStdString() + "\n";
        for (const std::string &line : run.log)
            report += "  " + line + "\n";
        QVERIFY2(violations.isEmpty(), report.c_str());
    }
    void stationLife_data()
    {
        QTest::addColumn<quint64>("seed");
        for (int i = 0; i < seeds; ++i)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(from + std::uint64_t(i)))) << quint64(from + std::uint64_t(i));
    }
    void stationLife()
    {
        QFETCH(quint64, seed);
        REQUIRE_SERVER();
        const std::vector<Action> actions = generate(seed, defaultSteps);
        Run run(seed, actions);
        const QStringList violations = run.execute();
        if (violations.isEmpty()) {
            qInfo("seed %llu: %s", static_cast<unsigned long long>(seed), qPrintable(run.summary));
            return;
        }
        std::string report = "seed " + std::to_string(seed) + " failed:\n";
        for (const QString &v : violations)
            report += "  " + v.toStdString() + "\n";
        const std::vector<Action> shortest = shrinking ? shrink(seed, actions, 40) : actions;
        Run again(seed, shortest);
        const QStringList still = again.execute();
        report += "shortest sequence found (" + std::to_string(shortest.size()) + " of " +
                  std::to_string(actions.size()) + " steps), failing with:\n";
        for (const QString &v : still)
            report += "  " + v.toStdString() + "\n";
        for (const std::string &line : again.log)
            report += "  " + line + "\n";
        report += "reproduce: scripts/simulate --from " + std::to_string(seed) + " 1\n";
        QFAIL(report.c_str());
    }
};

int main(int argc, char *argv[])
{
    // A seed's run and the search for its shortest failing sequence take minutes.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "3600000");
    QCoreApplication app(argc, argv);
    TstSimulation t;
    if (const QByteArray env = qgetenv("ROZ_SIM_SEEDS"); !env.isEmpty())
        t.seeds = env.toInt();
    QStringList rest;
    for (int i = 0; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--seeds" && i + 1 < argc)
            t.seeds = std::atoi(argv[++i]);
        else if (a == "--from" && i + 1 < argc)
            t.from = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--steps" && i + 1 < argc)
            defaultSteps = std::atoi(argv[++i]);
        else
            rest << QString::fromLocal8Bit(argv[i]);
    }
    return QTest::qExec(&t, rest);
}
#include "tst_simulation.moc"
