// Several processes on one journal (a second client, the load driver, a later
// tool): each waiting patient is stored by exactly one of them, also when one
// dies half-way. Real processes of the load driver, which drains through the
// client's own code, on the loopback server; notices go to the simulator.
#include "dbfixture.h"
#include "drainrun.h"
#include "qavsimprocess.h"

#include <QDir>
#include <QProcess>
#include <memory>

namespace {
const std::string remark = "O'Brien; \"quoted\" -- not SQL";

// A drainer process on `folder`; its output lines are kept.
class Drainer {
public:
    Drainer(const DemoDb &db, quint16 simPort, const QString &folder, QStringList extra = {})
    {
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(QStringLiteral(LOADDRIVER_PATH),
                   QStringList{QStringLiteral("--sim"), QString::number(simPort),
                               QStringLiteral("--db"),
                               QString::fromStdString(db.host + ":" + db.path),
                               QStringLiteral("--password"), QString::fromStdString(db.password),
                               QStringLiteral("--drain-only"), folder} +
                       extra);
    }
    ~Drainer()
    {
        proc.kill();
        proc.waitForFinished();
    }
    bool waitForLine(const QString &start, int ms = 30000)
    {
        const bool seen = QTest::qWaitFor(
            [&] {
                output += proc.readAll();
                return output.contains(start.toUtf8());
            },
            ms);
        if (!seen)
            report(QByteArray("no \"") + start.toUtf8() + "\" within " + QByteArray::number(ms) + " ms");
        return seen;
    }
    // True once it ended by itself (a minute at most) with exit code 0;
    // otherwise it says how it ended, and what it printed last.
    bool finish()
    {
        const bool done = proc.waitForFinished(70000);
        output += proc.readAll();
        if (done && proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0)
            return true;
        report(!done ? QByteArray("still running after 70 s")
                     : proc.exitStatus() == QProcess::NormalExit
                         ? "exit code " + QByteArray::number(proc.exitCode())
                         : "crashed (signal " + QByteArray::number(proc.exitCode()) + ")");
        return false;
    }
    // Line by line (a test's message is cut short), without the notices'
    // lines, which would hide the reason among them.
    void report(const QByteArray &how)
    {
        qWarning("drainer: %s; what it printed last:", how.constData());
        QList<QByteArray> lines = output.split('\n');
        lines.removeIf([](const QByteArray &l) { return l.startsWith("notice "); });
        for (const QByteArray &l : lines.mid(std::max<qsizetype>(0, lines.size() - 40)))
            qWarning("  %s", l.constData());
    }
    // A figure of its last line, "drained stored N passes N left N ...".
    int figure(const QByteArray &name) const
    {
        const QList<QByteArray> words = output.mid(output.indexOf("drained ")).split(' ');
        const qsizetype at = words.indexOf(name);
        return at < 0 || at + 1 >= words.size() ? -1 : words[at + 1].toInt();
    }
    int stored() const { return figure("stored"); }
    // Notices it sent whose arrival it had not yet seen.
    int onTheirWay() const
    {
        int n = 0;
        for (const QByteArray &line : output.split('\n')) {
            if (line == "notice sent")
                ++n;
            else if (line.startsWith("notice arrived "))
                n -= line.mid(15).toInt();
        }
        return n;
    }
    QProcess proc;
    QByteArray output;
};

// `n` patients waiting in the journal `file`, as the window keeps them when the database is away.
void keep(const QString &file, const db::Identity &database, int n)
{
    for (int i = 0; i < n; ++i)
        keepPatient(file, i % 2 ? "2026-1202" : "2026-1201",
                    {{"NAME", "Last-" + std::to_string(i)},
                     {"VORNAME", "Wartend"},
                     {"GEBDATUM", "01.01.1980"},
                     {"TRANSPORT", "1"},
                     {"BEMERKUNG", remark}},
                    database);
    QCOMPARE(state::Journal(file).waiting(), n);
}

struct Stored {
    int rows = -1, names = -1, complete = -1;
};
// Rows, distinct names, and rows with every value as kept.
Stored stored(const DemoDb &db)
{
    const auto c = db.connect();
    auto count = [&](const std::string &sql, const std::vector<db::Value> &params = {}) {
        return std::stoi(c->query(sql, params).rows.at(0).at(0).value_or("-1"));
    };
    // A patient stored twice is named, with its rows, before the counts fail.
    for (const auto &row : c->query("SELECT NAME, LIST(ID) FROM PATIENTEN GROUP BY NAME HAVING COUNT(*) > 1").rows)
        qWarning("stored more than once: %s, rows %s", row.at(0).value_or("?").c_str(),
                 row.at(1).value_or("?").c_str());
    return {count("SELECT COUNT(*) FROM PATIENTEN"),
            count("SELECT COUNT(DISTINCT NAME) FROM PATIENTEN"),
            count("SELECT COUNT(*) FROM PATIENTEN WHERE NAME STARTING WITH 'Last-' AND VORNAME = "
                  "'Wartend' "
                  "AND TRANSPORT = '1' AND BEMERKUNG = ?",
                  {remark})};
}

// Patients left in the journal that are not done (waiting, owed, set aside).
int leftIn(const QString &file)
{
    int n = 0;
    for (const state::Patient &p : state::Journal(file).patients())
        n += p.stage == state::Stage::Done ? 0 : 1;
    return n;
}

QStringList notices(const QavSim &sim)
{
    return sim.linesStarting(QStringLiteral("recv EINSATZ|PAT|"));
}
} // namespace

class TstDrainers : public QObject {
    Q_OBJECT
    QTemporaryDir scratch;
    QString folder; // the journal of one test

private Q_SLOTS:
    void init()
    {
        folder = scratch.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                                  QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".sqlite"));
    }

    void twoDrainersStoreEachRecordOnce()
    {
        REQUIRE_SERVER();
        DemoDb db(DemoDb::OnServer{});
        QavSim sim(
            {QStringLiteral("--no-config"), QStringLiteral("--enq-interval"), QStringLiteral("0")});
        QVERIFY(sim.port);
        keep(folder, db.connect()->identity(), 300);

        // Both attached and waiting, then started at the same moment.
        const QString go = folder + QStringLiteral("-go");
        Drainer a(db, sim.port, folder, {QStringLiteral("--start-when"), go}),
            b(db, sim.port, folder, {QStringLiteral("--start-when"), go});
        QVERIFY(a.waitForLine(QStringLiteral("ready")) && b.waitForLine(QStringLiteral("ready")));
        QElapsedTimer clock;
        clock.start();
        QFile(go).open(QIODevice::WriteOnly);
        QVERIFY(a.finish());
        QVERIFY(b.finish());
        const qint64 ms = clock.elapsed();
        qInfo("two drainers: %d + %d patients in %lld ms", a.stored(), b.stored(), ms);
        QCOMPARE(a.stored() + b.stored(), 300);
        // They ran at the same time, each on patients of its own claim.
        QVERIFY(a.stored() > 0 && b.stored() > 0);
        const Stored s = stored(db);
        QCOMPARE(s.rows, 300);
        QCOMPARE(s.names, 300);
        QCOMPARE(s.complete, 300);
        QVERIFY(sim.waitFor([&] { return notices(sim).size() >= 300; }));
        QTest::qWait(300); // a duplicate would be on its way by now
        QCOMPARE(notices(sim).size(), 300);
        QCOMPARE(leftIn(folder), 0);
    }

    // A drainer dies half-way (SIGKILL): the next one takes its claim over once
    // its lease ran out, and stores every patient exactly once.
    void aDrainerKilledHalfWay_data()
    {
        QTest::addColumn<bool>("beforeCommit");
        // Deterministic: claimed, inserted, its row noted, the commit not sent.
        QTest::newRow("claimed, before its commit") << true;
        // Wherever it is when a third of the notices are in.
        QTest::newRow("in the middle of a pass") << false;
    }
    void aDrainerKilledHalfWay()
    {
        QFETCH(bool, beforeCommit);
        REQUIRE_SERVER();
        int dyingOnTheirWay = 0;
        DemoDb db(DemoDb::OnServer{});
        QavSim sim(
            {QStringLiteral("--no-config"), QStringLiteral("--enq-interval"), QStringLiteral("0")});
        QVERIFY(sim.port);
        keep(folder, db.connect()->identity(), 300);

        {
            Drainer dying(db, sim.port, folder,
                          beforeCommit ? QStringList{QStringLiteral("--stop-before-commit")}
                                       : QStringList{});
            if (beforeCommit) {
                QVERIFY(dying.waitForLine(QStringLiteral("step row.commit: held")));
                std::vector<state::Patient> noted;
                for (state::Patient &p : state::Journal(folder).patients())
                    if (!p.row.empty())
                        noted.push_back(p);
                QCOMPARE(noted.size(), size_t(1));
                QVERIFY(noted[0].waiting());
            } else {
                QVERIFY(sim.waitFor([&] { return notices(sim).size() >= 100; }, 60000));
            }
            dying.proc.kill();
            QVERIFY(dying.proc.waitForFinished());
            dying.output += dying.proc.readAll();
            dyingOnTheirWay = dying.onTheirWay();
        }
        const int before = int(notices(sim).size());

        Drainer next(db, sim.port, folder);
        QVERIFY(next.finish());
        const Stored s = stored(db);
        QCOMPARE(s.rows, 300);
        QCOMPARE(s.names, 300);
        QCOMPARE(s.complete, 300);
        // Notices the dying one had claimed are sent once their claims ran out.
        QVERIFY2(leftIn(folder) == 0, next.output.right(2000).constData());
        QVERIFY(sim.waitFor([&] { return notices(sim).size() >= 300; }));
        QTest::qWait(300);
        qInfo("notices before the kill %d, in all %d", before, int(notices(sim).size()));
        if (beforeCommit)
            QCOMPARE(notices(sim).size(), 300);
        else // a kill repeats the notices on their way, which had not yet arrived
            QVERIFY2(notices(sim).size() <= 300 + dyingOnTheirWay, qPrintable(QString::number(notices(sim).size())));
    }
};

QTEST_GUILESS_MAIN(TstDrainers)
#include "tst_drainers.moc"
