// What is typed survives a crash: the draft is written into the journal shortly
// after a change and when a field is left, put back at the next start of the
// same mask, set aside for another mask, and gone once the patient is stored or reset.
#include "dbfixture.h"
#include "mask/drafttext.h"
#include "mask/fieldvalues.h"
#include "qavsimprocess.h"
#include "state/draftkeeper.h"
#include "state/journal.h"
#include "state/sqlite.h"
#include "support.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <sys/stat.h>

namespace {
// A window on the scratch folder, shown and active so that focus moves as for a user.
struct Window {
    explicit Window(const AppDir &dir) : w(std::make_unique<Tmain>(dir.path()))
    {
        w->show();
        QApplication::setActiveWindow(w.get());
        if (!QTest::qWaitForWindowActive(w.get()))
            qWarning("window not active");
    }
    template <typename T> T *get(const char *name) const { return qobject_cast<T *>(w->components().find(name)); }
    std::unique_ptr<Tmain> w;
};

QString journalPath(const AppDir &dir) { return state::Journal::fileIn(dir.dataDir()); }

// The drafts in the journal, as any tool reads them: their values joined by "|".
QStringList drafts(const AppDir &dir, const char *state = "current")
{
    if (!QFile::exists(journalPath(dir)))
        return {};
    sqlite::Database d(journalPath(dir).toStdString(), sqlite::Database::Mode::ReadOnly);
    sqlite::Statement s(d, "SELECT (SELECT COALESCE(group_concat(value, '|'), '') FROM (SELECT value FROM draft_value "
                           "WHERE draft = number ORDER BY position)) FROM draft WHERE state = ? ORDER BY number");
    s.bind(1, state);
    QStringList out;
    while (s.step())
        out << QString::fromStdString(s.text(0));
    return out;
}
bool hasDraft(const AppDir &dir) { return !drafts(dir).isEmpty(); }

// Key clicks, also for letters beyond ASCII.
void typeText(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClicks(w, QString(c));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Types into the sample mask the way a user does, every kind of field.
void typePatient(Window &win)
{
    auto *name = win.get<ui::JvEdit>("pname");
    name->setFocus(Qt::MouseFocusReason);
    typeText(name, QStringLiteral("M\u00fcller-L\u00fcdenscheidt"));
    win.get<QComboBox>("pgeschlecht")->setCurrentIndex(2);
    win.get<QComboBox>("psichtung")->setCurrentIndex(2);
    win.get<QCheckBox>("ptransport")->setChecked(true);
    auto *memo = win.get<QPlainTextEdit>("pverletzungen");
    memo->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(memo, QStringLiteral("Fraktur Unterarm"));
    memo->insertPlainText(QStringLiteral("\t(links)")); // a tab, pasted: Tab itself moves on
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("\\n bleibt so"));
    // The date field keeps the focus: the draft holds what is typed, unexpanded.
    auto *date = win.get<ui::JvEdit>("pgebdatum");
    date->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(date, QStringLiteral("130390"));
}

mask::FieldValues typedValues()
{
    return {{"pname", "M\xFCller-L\xFC" "denscheidt"},
            {"pvorname", ""},
            {"pgebdatum", "130390"},
            {"pgeschlecht", "weiblich"},
            {"psichtung", "SK II - gelb"},
            {"ptransport", "1"},
            {"pverletzungen", "Fraktur Unterarm\t(links)\r\n\\n bleibt so"},
            {"pbemerkung", ""},
            {"pkarte", ""}};
}
} // namespace

class TstDraft : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void draftText_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("line breaks, tab, backslashes") << QByteArray("a\r\nb\nc\rd\te\\f\\\\n\\");
        QTest::newRow("Windows-1252 letters") << QByteArray("\xE4\xF6\xFC\xDF\x80");
        QTest::newRow("looks like a key") << QByteArray("END\nfield\tx\ty");
    }
    void draftText()
    {
        QFETCH(QByteArray, value);
        const mask::Draft d{"0123456789abcdef", "2026-12-16T10:11:12", {{"a", value.toStdString()}, {"b", "x"}}};
        const std::string text = mask::writedraft(d);
        QCOMPARE(mask::readdraft(text), std::optional<mask::Draft>(d));
        // A draft cut off anywhere (a full disk) is no draft.
        for (size_t n = 0; n < text.size(); ++n)
            QVERIFY2(!mask::readdraft(std::string_view(text).substr(0, n)), qPrintable(QString::number(n)));
    }

    void notADraft_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("another file") << QByteArray("[Server]\nHost=x\n");
        QTest::newRow("bad escape") << QByteArray("ROZDRAFT 1\nmask\tx\ntime\tt\nfield\ta\t\\q\nEND\n");
        QTest::newRow("no fingerprint") << QByteArray("ROZDRAFT 1\ntime\tt\nEND\n");
        QTest::newRow("unknown line") << QByteArray("ROZDRAFT 1\nmask\tx\ntime\tt\nother\tv\nEND\n");
    }
    void notADraft()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!mask::readdraft(text.toStdString()));
    }

    void typedValuesComeBackAfterACrash()
    {
        AppDir dir;
        dir.writeMask(sampleMask());
        {
            Window first(dir);
            typePatient(first);
            // Written by itself within about a second, with nobody leaving a field.
            QVERIFY(QTest::qWaitFor([&] { return hasDraft(dir); }, 2500));
            QTest::qWait(1200); // the last keystrokes too
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(journalPath(dir)).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, 0600u);
            QCOMPARE(mask::fieldvalues(*first.w, first.w->maskTables), typedValues());
            // The window goes away without closing, as in a crash.
        }
        // The draft holds the date as leaving the field would have left it.
        Window second(dir);
        mask::FieldValues expanded = typedValues();
        expanded[2].second = "13.03.1990";
        QCOMPARE(mask::fieldvalues(*second.w, second.w->maskTables), expanded);
        QCOMPARE(second.get<ui::JvEdit>("pgebdatum")->text(), QStringLiteral("13.03.1990"));
        const QString status = second.w->sb->panelText(0);
        QVERIFY2(QRegularExpression(QStringLiteral("^Eingaben vom \\d\\d\\.\\d\\d\\. \\d\\d:\\d\\d wiederhergestellt$"))
                     .match(status).hasMatch(), qPrintable(status));
    }

    void leavingAFieldWritesAtOnce()
    {
        AppDir dir;
        dir.writeMask(sampleMask());
        Window win(dir);
        auto *name = win.get<ui::JvEdit>("pname");
        name->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(name, QStringLiteral("Tab"));
        QTest::keyClick(name, Qt::Key_Tab);
        QVERIFY(QTest::qWaitFor([&] { return hasDraft(dir); }, 300));
    }

    void nothingTypedLeavesNoDraft()
    {
        AppDir dir;
        dir.writeMask(sampleMask());
        Window win(dir);
        auto *name = win.get<ui::JvEdit>("pname");
        name->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(name, QStringLiteral("x"));
        QVERIFY(QTest::qWaitFor([&] { return hasDraft(dir); }, 2500));
        QTest::keyClick(name, Qt::Key_Backspace); // taken back: no patient data on disk
        QVERIFY(QTest::qWaitFor([&] { return !hasDraft(dir); }, 2500));
        win.w.reset();
        Window again(dir);
        QCOMPARE(again.w->sb->panelText(0), QString());
    }

    void aDraftOfAnotherMaskIsSetAside()
    {
        AppDir dir;
        dir.writeMask(sampleMask());
        {
            Window first(dir);
            typePatient(first);
            QVERIFY(QTest::qWaitFor([&] { return hasDraft(dir); }, 2500));
        }
        const QStringList before = drafts(dir);
        dir.writeMask("<edit name=\"pname\" field=\"NAME\"><edit name=\"anders\" field=\"VORNAME\">");
        Window second(dir);
        QCOMPARE(second.get<ui::JvEdit>("pname")->text(), QStringLiteral("pname")); // as built, not applied
        QVERIFY(!hasDraft(dir));
        QCOMPARE(drafts(dir, "set aside"), before); // not lost
        QCOMPARE(second.w->sb->panelText(0), QStringLiteral("Eingaben einer anderen Maske im Journal beiseitegelegt (Nr. 1)"));
    }

    void goneOnceStoredOrReset()
    {
        DemoDb db;
        AppDir dir;
        dir.writeMask(sampleMask());
        RecordingDialogs dialogs;
        QavSim sim({QStringLiteral("--db-path"), QString::fromStdString(db.path), QStringLiteral("--enq-interval"),
                    QStringLiteral("0")});
        Window win(dir);
        win.w->srvhost->setText(QStringLiteral("127.0.0.1"));
        win.w->srvport->setText(QString::number(sim.port));
        win.w->connect_button->click();
        QVERIFY(QTest::qWaitFor([&] { return win.w->statuspanel->caption() == QStringLiteral("Aktiv"); }, 10000));

        typePatient(win);
        QVERIFY(QTest::qWaitFor([&] { return hasDraft(dir); }, 2500));
        // Removed before the confirmation shows: a crash there brings nothing back.
        bool existedWhileConfirming = true;
        dialogs.whileConfirming = [&] { existedWhileConfirming = hasDraft(dir); };
        QVERIFY(saveNow(*win.w));
        QCOMPARE(dialogs.confirmations.size(), 1);
        QVERIFY(!existedWhileConfirming);
        QTest::qWait(1300);
        QVERIFY(!hasDraft(dir));
        QCOMPARE(db.connect()->query("SELECT COUNT(*) FROM PATIENTEN").rows[0][0], db::Value("1"));

        // "Neu" throws the typed values away, and the draft with them.
        typePatient(win);
        QVERIFY(QTest::qWaitFor([&] { return hasDraft(dir); }, 2500));
        win.w->patneu->click();
        QVERIFY(!hasDraft(dir));
        QTest::qWait(1300);
        QVERIFY(!hasDraft(dir));

        // A failed save keeps it.
        typePatient(win);
        db.connect()->execute("ALTER TABLE PATIENTEN DROP BEMERKUNG");
        QVERIFY(saveNow(*win.w));
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return hasDraft(dir); }, 2500));
    }
};

QTEST_MAIN(TstDraft)
#include "tst_draft.moc"
