// Several processes on one outbox folder (a second client, the load driver, a
// later tool): each waiting record is stored by exactly one of them, also when
// one dies half-way. Real processes of the load driver, which drains through
// the client's own code, on the loopback server; notices go to the simulator.
#include "dbfixture.h"
#include "qavsimprocess.h"
#include "state/outbox.h"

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
        return QTest::qWaitFor(
            [&] {
                output += proc.readAll();
                return output.contains(start.toUtf8());
            },
            ms);
    }
    // The exit status once it ends by itself (a minute at most), -1 when it does not.
    int finish()
    {
        if (!proc.waitForFinished(70000))
            return -1;
        output += proc.readAll();
        return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    }
    // A figure of its last line, "drained stored N passes N busy N ...".
    int figure(const QByteArray &name) const
    {
        const QList<QByteArray> words = output.mid(output.indexOf("drained ")).split(' ');
        const qsizetype at = words.indexOf(name);
        return at < 0 || at + 1 >= words.size() ? -1 : words[at + 1].toInt();
    }
    int stored() const { return figure("stored"); }
    QProcess proc;
    QByteArray output;
};

// `n` patients waiting in `folder`, as the window keeps them when the database is away.
void keepRecords(const QString &folder, int n, const std::string &tag = {})
{
    state::Outbox outbox(folder);
    for (int i = 0; i < n; ++i) {
        const std::string number = i % 2 ? "2026-1202" : "2026-1201";
        outbox.add({number,
                    "2026-12-16T10:00:00",
                    {{"NAME", "Last-" + tag + std::to_string(i)},
                     {"VORNAME", "Wartend"},
                     {"GEBDATUM", "01.01.1980"},
                     {"TRANSPORT", "1"},
                     {"BEMERKUNG", remark}},
                    {},
                    {},
                    {},
                    {},
                    {},
                    {}});
    }
}
void keep(const QString &folder, int n)
{
    keepRecords(folder, n);
    QCOMPARE(state::Outbox(folder).count(), n);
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

// Record files of any kind left in the folder (waiting, claimed, set aside).
QStringList leftIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.patient*")}, QDir::Files);
}

QStringList notices(const QavSim &sim)
{
    return sim.linesStarting(QStringLiteral("recv EINSATZ|PAT|"));
}
} // namespace

class TstDrainers : public QObject {
    Q_OBJECT
    QTemporaryDir scratch;
    QString folder;

private Q_SLOTS:
    void init()
    {
        folder = scratch.filePath(QString::fromLatin1(QTest::currentTestFunction()) +
                                  QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()));
    }

    // Processes that keep patients in one folder at the same moment lose none.
    void recordsKeptAtOnceByThreeProcessesAreAllThere()
    {
        std::vector<std::unique_ptr<QProcess>> keepers;
        for (int k = 0; k < 3; ++k) {
            keepers.push_back(std::make_unique<QProcess>());
            keepers.back()->start(QCoreApplication::applicationFilePath(),
                                  {QStringLiteral("--keep"), folder, QStringLiteral("200"),
                                   QStringLiteral("%1-").arg(k)});
        }
        for (const auto &p : keepers) {
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitCode(), 0);
        }
        const state::Outbox outbox(folder);
        QSet<std::string> names;
        for (const QString &file : outbox.files()) {
            const auto r = outbox.read(file);
            QVERIFY2(r, qPrintable(file));
            names.insert(r->values.at(0).value);
        }
        QCOMPARE(outbox.files().size(), 600);
        QCOMPARE(names.size(), 600);
    }

    void twoDrainersStoreEachRecordOnce()
    {
        REQUIRE_SERVER();
        DemoDb db(DemoDb::OnServer{});
        QavSim sim(
            {QStringLiteral("--no-config"), QStringLiteral("--enq-interval"), QStringLiteral("0")});
        QVERIFY(sim.port);
        keep(folder, 300);

        // Both attached and waiting, then started at the same moment.
        const QString go = folder + QStringLiteral("-go");
        Drainer a(db, sim.port, folder, {QStringLiteral("--start-when"), go}),
            b(db, sim.port, folder, {QStringLiteral("--start-when"), go});
        QVERIFY(a.waitForLine(QStringLiteral("ready")) && b.waitForLine(QStringLiteral("ready")));
        QElapsedTimer clock;
        clock.start();
        QFile(go).open(QIODevice::WriteOnly);
        QCOMPARE(a.finish(), 0);
        QCOMPARE(b.finish(), 0);
        const qint64 ms = clock.elapsed();
        qInfo("two drainers: %d + %d records in %lld ms, %d + %d passes found the other draining",
              a.stored(), b.stored(), ms, a.figure("busy"), b.figure("busy"));
        QCOMPARE(a.stored() + b.stored(), 300);
        // They ran at the same time: one waited for the other's pass.
        QVERIFY(a.figure("busy") + b.figure("busy") > 0);
        const Stored s = stored(db);
        QCOMPARE(s.rows, 300);
        QCOMPARE(s.names, 300);
        QCOMPARE(s.complete, 300);
        QVERIFY(sim.waitFor([&] { return notices(sim).size() >= 300; }));
        QTest::qWait(300); // a duplicate would be on its way by now
        QCOMPARE(notices(sim).size(), 300);
        QCOMPARE(leftIn(folder), QStringList());
    }

    // A drainer dies half-way (SIGKILL): the next one gives its claim back and
    // stores every record exactly once.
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
        DemoDb db(DemoDb::OnServer{});
        QavSim sim(
            {QStringLiteral("--no-config"), QStringLiteral("--enq-interval"), QStringLiteral("0")});
        QVERIFY(sim.port);
        keep(folder, 300);

        {
            Drainer dying(db, sim.port, folder,
                          beforeCommit ? QStringList{QStringLiteral("--stop-before-commit")}
                                       : QStringList{});
            if (beforeCommit) {
                QVERIFY2(dying.waitForLine(QStringLiteral("stopped before commit")),
                         dying.output.constData());
                const QStringList claimed = QDir(folder).entryList(
                    {QStringLiteral("*.patient.claimed-%1").arg(dying.proc.processId())});
                QCOMPARE(claimed.size(), 1);
                const auto noted = state::Outbox(folder).read(QDir(folder).filePath(claimed[0]));
                QVERIFY(noted && !noted->rowId.empty());
            } else {
                QVERIFY(sim.waitFor([&] { return notices(sim).size() >= 100; }, 60000));
            }
            dying.proc.kill();
            QVERIFY(dying.proc.waitForFinished());
        }
        const int before = int(notices(sim).size());

        Drainer next(db, sim.port, folder);
        QCOMPARE(next.finish(), 0);
        const Stored s = stored(db);
        QCOMPARE(s.rows, 300);
        QCOMPARE(s.names, 300);
        QCOMPARE(s.complete, 300);
        QCOMPARE(leftIn(folder), QStringList());
        QVERIFY(sim.waitFor([&] { return notices(sim).size() >= 300; }));
        QTest::qWait(300);
        qInfo("notices before the kill %d, in all %d", before, int(notices(sim).size()));
        if (beforeCommit)
            QCOMPARE(notices(sim).size(), 300);
        else // a kill between a notice and the removal of its file repeats that one notice
            QVERIFY2(notices(sim).size() <= 301, qPrintable(QString::number(notices(sim).size())));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // This binary as another process keeping patients: --keep FOLDER N TAG.
    if (argc == 5 && qstrcmp(argv[1], "--keep") == 0) {
        keepRecords(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), argv[4]);
        return 0;
    }
    TstDrainers tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_drainers.moc"
