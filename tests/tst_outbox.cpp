// Patients registered while the database cannot be reached wait in the outbox
// and are stored later, oldest first, each exactly once, with their notices.
#include "app/outboxdrain.h"
#include "servercontrol.h"
#include "session.h"
#include "state/outbox.h"
#include "tcpproxy.h"

#include <QDir>
#include <sys/stat.h>

namespace {
const QByteArray nameMask = "<edit name=\"e\" field=\"NAME\">";
const QString question = QStringLiteral("Die Datenbank ist nicht erreichbar. Patient lokal vormerken und automatisch "
                                        "speichern, sobald sie wieder erreichbar ist?");

ui::JvEdit *edit(Session &s) { return qobject_cast<ui::JvEdit *>(s.w->components().find("e")); }

std::vector<std::string> names(const DemoDb &db)
{
    std::vector<std::string> out;
    for (const db::Row &r : db.connect()->query("SELECT NAME FROM PATIENTEN ORDER BY ID").rows)
        out.push_back(r[0].value_or("<null>"));
    return out;
}

QStringList notices(const Session &s) { return s.sim.linesStarting(QStringLiteral("recv EINSATZ|PAT|")); }

// The window on the server's database through a relay that can make it unreachable.
struct Station {
    explicit Station(QByteArray ini = {})
        : db(DemoDb::OnServer{}), proxy(3050),
          s(db, {QStringLiteral("--db-host"), QStringLiteral("127.0.0.1/%1").arg(proxy.port)}, nameMask, ini)
    {
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
    }
    void type(const QString &name) { edit(s)->setText(name); }
    DemoDb db;
    TcpProxy proxy;
    Session s;
};
} // namespace

class TstOutbox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void waitingRecordText()
    {
        const state::WaitingRecord r{"2026-1201", "NAME='a\tb\r\nc' ", "17", "2026-12-16T10:00:00"};
        QCOMPARE(state::readwaiting(state::writewaiting(r)), std::optional<state::WaitingRecord>(r));
        const std::string text = state::writewaiting(r);
        for (size_t n = 0; n < text.size(); ++n)
            QVERIFY(!state::readwaiting(std::string_view(text).substr(0, n)));
    }

    void keptWhileUnreachableAndStoredLater()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);

        st.type(QStringLiteral("erster"));
        s.w->pat_save_button->click();
        QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join(QLatin1Char('|'))));
        QCOMPARE(s.dialogs.questions.size(), 1);
        QVERIFY2(s.dialogs.questions[0].startsWith(QStringLiteral("SQL Error: ")), qPrintable(s.dialogs.questions[0]));
        QVERIFY(s.dialogs.questions[0].endsWith(QStringLiteral(".\n\n") + question));
        QCOMPARE(s.dialogs.defaults, QList<bool>{true}); // Return answers "Ja"
        QVERIFY(s.dialogs.errors.isEmpty());             // one box, not two
        QVERIFY(s.dialogs.confirmations.isEmpty());      // not stored, so not said
        QCOMPARE(edit(s)->text(), QString());            // cleared as after a save
        QCOMPARE(s.w->outbox->count(), 1);
        QCOMPARE(s.w->sb->notice(), QStringLiteral("1 Patienten warten auf Speicherung"));
        const QString file = s.w->outbox->files()[0];
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);

        // "Nein" keeps everything as it was.
        s.dialogs.answers = {false};
        st.type(QStringLiteral("bleibt in der Maske"));
        s.w->pat_save_button->click();
        QCOMPARE(edit(s)->text(), QStringLiteral("bleibt in der Maske"));
        QCOMPARE(s.w->outbox->count(), 1);

        s.w->DBGrid1->setCurrentIndex(s.w->DBGrid1->model()->index(1, 0));
        st.type(QStringLiteral("zweiter"));
        s.w->pat_save_button->click();
        QCOMPARE(s.w->outbox->count(), 2);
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
        QVERIFY(QTest::qWaitFor([&] { return s.w->outbox->count() == 0; }, 17000));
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
        s.w->pat_save_button->click();
        QCOMPARE(s.dialogs.errors.size(), 1);
        QVERIFY(s.dialogs.questions.isEmpty());
        QCOMPARE(s.w->outbox->count(), 0);
    }

    void aRefusedRecordStaysAndIsReportedOnce()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);
        st.type(QStringLiteral("wird abgelehnt"));
        s.w->pat_save_button->click();
        QCOMPARE(s.w->outbox->count(), 1);
        // Meanwhile the column went away: the record can never be stored as it is.
        st.db.connect()->execute("ALTER TABLE PATIENTEN DROP NAME");
        st.proxy.setDown(false);
        for (int i = 0; i < 3; ++i) {
            s.w->drainOutbox();
            QTest::qWait(300);
        }
        QCOMPARE(s.dialogs.errors.size(), 1);
        QVERIFY2(s.dialogs.errors[0].startsWith(QStringLiteral("SQL Error: ")), qPrintable(s.dialogs.errors[0]));
        QCOMPARE(s.w->outbox->count(), 1); // never dropped silently
        QCOMPARE(s.w->sb->notice(), QStringLiteral("1 Patienten warten auf Speicherung"));
        QCOMPARE(st.db.connect()->query("SELECT COUNT(*) FROM PATIENTEN").rows[0][0], db::Value("0"));
        QVERIFY(notices(s).isEmpty());
    }

    void anAmbiguousCommitWhileDrainingGivesOneRow()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);
        st.type(QStringLiteral("genau einmal"));
        s.w->pat_save_button->click();
        QCOMPARE(s.w->outbox->count(), 1);
        st.proxy.setDown(false);
        bool first = true;
        s.w->database.beforeCommit = [&] {
            if (std::exchange(first, false))
                st.proxy.cutAfterNextAnswer(); // the server commits, the answer is lost
        };
        s.w->drainOutbox();
        QVERIFY(QTest::qWaitFor([&] { return s.w->outbox->count() == 0; }, 10000));
        s.w->database.beforeCommit = nullptr;
        QVERIFY(st.proxy.answerSwallowed());
        QCOMPARE(names(st.db), std::vector<std::string>{"genau einmal"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
        QVERIFY(s.dialogs.errors.isEmpty());
    }

    void aRecordWhoseRowIsNotedIsNotStoredAgain()
    {
        // As after a crash right after the commit: the file names a row that is there.
        DemoDb db;
        auto c = db.connect();
        const std::string id = *c->query("INSERT INTO PATIENTEN (EINSATZNUMMER, NAME) VALUES ('2026-1203', 'schon da') "
                                         "RETURNING ID").rows[0][0];
        c->commitRetaining();
        QTemporaryDir dir;
        state::Outbox outbox(dir.path());
        outbox.add({"2026-1203", "NAME='schon da' ", id, "2026-12-16T10:00:00"});
        outbox.add({"2026-1204", "NAME='neu' ", "", "2026-12-16T10:00:01"});
        QStringList sent;
        const patient::DrainReport r =
            patient::drainoutbox(*c, outbox, [&](const std::string &n) { sent << QString::fromStdString(n); });
        QCOMPARE(r.stored, 2);
        QCOMPARE(sent, (QStringList{QStringLiteral("2026-1203"), QStringLiteral("2026-1204")}));
        QCOMPARE(outbox.count(), 0);
        QCOMPARE(names(db), (std::vector<std::string>{"schon da", "neu"}));
    }

    void closingWithWaitingRecordsAsksAndTheyComeBackAtTheNextStart()
    {
        REQUIRE_SERVER();
        Station st;
        Session &s = st.s;
        st.proxy.setDown(true);
        st.type(QStringLiteral("nach dem Neustart"));
        s.w->pat_save_button->click();
        QCOMPARE(s.w->outbox->count(), 1);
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
        QVERIFY(QTest::qWaitFor([&] { return s.w->outbox->count() == 0; }, 10000));
        QCOMPARE(names(st.db), std::vector<std::string>{"nach dem Neustart"});
        QVERIFY(s.sim.waitFor([&] { return notices(s).size() == 1; }));
    }
};

QTEST_MAIN(TstOutbox)
#include "tst_outbox.moc"
