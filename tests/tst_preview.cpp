// The live mask preview: it follows the file however an editor saves it, lists
// what the checker lists, marks the control a finding is about, and stays inert.
#include "app/filefollower.h"
#include "app/maskpreview.h"
#include "support.h"
#include "ui/widgets.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>

namespace {

const QByteArray first = "<label caption=\"Name\" top=\"301\" left=\"8\">\n"
                         "<edit name=\"pname\" top=\"297\" left=\"72\" width=\"150\" text=\"\">\n";
const QByteArray second = first + "<edit name=\"neu\" top=\"330\" left=\"72\" width=\"150\" text=\"\">\n";
const QByteArray third = second + "<checkbox name=\"dritte\" caption=\"x\" top=\"360\" left=\"72\">\n";

// How an editor puts `text` into `file`; the event loop runs between steps,
// so the preview sees every intermediate state.
enum class Save { Rewrite, RenameOver, TruncateAndWrite, DeleteAndRecreate };

void writeAll(const QString &file, const QByteArray &text)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(text), text.size());
}

void save(Save how, const QString &file, const QByteArray &text)
{
    switch (how) {
    case Save::Rewrite:
        writeAll(file, text);
        break;
    case Save::RenameOver: {
        const QString fresh = file + QStringLiteral(".neu");
        writeAll(fresh, text);
        // Over the old file in one step, as editors save (on Windows too).
        std::error_code failed;
        std::filesystem::rename(QFile::encodeName(fresh).toStdString(), QFile::encodeName(file).toStdString(), failed);
        QVERIFY2(!failed, failed.message().c_str());
        break;
    }
    case Save::TruncateAndWrite:
    case Save::DeleteAndRecreate: {
        if (how == Save::DeleteAndRecreate) {
            QVERIFY(QFile::remove(file));
            QTest::qWait(20);
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly)); // empty now
        QTest::qWait(20);
        const qsizetype half = text.size() / 2;
        f.write(text.left(half)); // a tag cut in two
        f.flush();
        QTest::qWait(20);
        f.write(text.mid(half));
        break;
    }
    }
}

QWidget *controlOf(app::MaskPreview &p, const char *name)
{
    return qobject_cast<QWidget *>(p.mainWindow()->components().find(name));
}

QRect onStage(app::MaskPreview &p, QWidget *w)
{
    return QRect(w->mapTo(p.marker()->parentWidget(), QPoint(0, 0)), w->size());
}

QStringList rows(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *it = list->topLevelItem(i);
        out << it->text(0) + QStringLiteral(": ") + it->text(1) + QStringLiteral(": ") + it->text(2);
    }
    return out;
}

QString summary(app::MaskPreview &p) { return p.summary()->text(); }

} // namespace

Q_DECLARE_METATYPE(Save)

class TstPreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsTheFile_data()
    {
        QTest::addColumn<Save>("how");
        QTest::newRow("plain rewrite") << Save::Rewrite;
        QTest::newRow("write new and rename over") << Save::RenameOver;
        QTest::newRow("truncate and write") << Save::TruncateAndWrite;
        QTest::newRow("delete and recreate") << Save::DeleteAndRecreate;
    }
    // Rebuilt once per save, from the complete text only; the file stays
    // followed after the save (the next one is seen too), and the window stays
    // where it is.
    void followsTheFile()
    {
        QFETCH(Save, how);
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask(first);
        const QString file = dir.file(QStringLiteral("maske.txt"));
        app::MaskPreview p(file, first);
        p.move(40, 30);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        const QPoint place = p.pos();
        QVERIFY(!controlOf(p, "neu"));
        QSignalSpy rebuilt(&p, &app::MaskPreview::rebuilt);

        save(how, file, second);
        QElapsedTimer sinceSave;
        sinceSave.start();
        QVERIFY(rebuilt.wait(5000));
        const qint64 ms = sinceSave.elapsed();
        qInfo("save to refreshed preview: %lld ms", ms);
        QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
        QCOMPARE(p.shownText(), second);
        QVERIFY(controlOf(p, "neu"));
        // The half-written states were never built: no second rebuild follows.
        QTest::qWait(3 * app::FileFollower::settleMs);
        QCOMPARE(rebuilt.size(), 1);

        save(Save::Rewrite, file, third);
        QVERIFY(rebuilt.wait(5000));
        QCOMPARE(p.shownText(), third);
        QVERIFY(controlOf(p, "dritte"));
        QVERIFY(p.isVisible());
        QCOMPARE(p.pos(), place);
        QCOMPARE(dialogs.errors, QStringList{});
    }

    // A file that is gone for longer than the settling interval leaves the
    // preview as it was, says so, and is picked up when it is back.
    void aMissingFileIsWaitedFor()
    {
        AppDir dir;
        dir.writeMask(first);
        const QString file = dir.file(QStringLiteral("maske.txt"));
        app::MaskPreview p(file, first);
        QSignalSpy rebuilt(&p, &app::MaskPreview::rebuilt);
        QVERIFY(QFile::remove(file));
        QTRY_VERIFY(summary(p).contains(QStringLiteral("fehlt gerade")));
        QCOMPARE(rebuilt.size(), 0);
        QVERIFY(controlOf(p, "pname"));
        writeAll(file, second);
        QVERIFY(rebuilt.wait(5000));
        QVERIFY(controlOf(p, "neu"));
        QVERIFY(!summary(p).contains(QStringLiteral("fehlt gerade")));
    }

    // The list says where the build stops, and the window shows the mask up
    // to that tag, as the client would; no message box comes up.
    void anErrorEndsTheMaskAtItsTag()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask(first);
        const QString file = dir.file(QStringLiteral("maske.txt"));
        app::MaskPreview p(file, first);
        QCOMPARE(p.findings()->topLevelItemCount(), 0);
        QSignalSpy rebuilt(&p, &app::MaskPreview::rebuilt);
        writeAll(file, first + "<label name=\"sb\" caption=\"x\" top=\"330\" left=\"8\">\n"
                               "<edit name=\"danach\" top=\"360\" left=\"72\" text=\"\">\n");
        QVERIFY(rebuilt.wait(5000));

        const QStringList listed = rows(p.findings());
        QCOMPARE(listed.size(), 1);
        QVERIFY2(listed[0].startsWith(QStringLiteral("3:8: Fehler: Komponente mit der Bezeichnung sb existiert bereits")),
                 qPrintable(listed[0]));
        QVERIFY2(listed[0].contains(QStringLiteral("die Maske endet beim Start an diesem Tag")), qPrintable(listed[0]));
        QVERIFY2(summary(p).contains(QStringLiteral("Zeile 3")), qPrintable(summary(p)));
        QVERIFY(controlOf(p, "pname"));
        QVERIFY(!controlOf(p, "danach"));
        QCOMPARE(p.mainWindow()->maskTables.masknames.size(), std::size_t(3));
        QCOMPARE(dialogs.errors, QStringList{});
    }

    void theListIsWhatCheckMaskPrints_data()
    {
        QTest::addColumn<QByteArray>("text");
        QFile sample(QStringLiteral(ROZ_SOURCE_DIR "/data/maske.txt"));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        QTest::newRow("the sample mask") << sample.readAll();
        QTest::newRow("typos, parents, unknown tags, items")
            << QByteArray("<panel name=\"p\" top=\"300\" left=\"8\" width=\"150\" height=\"100\">\n"
                          "<edit name=\"a\" parent=\"p\" top=\"10\" left=\"10\" feild=\"X\">\n"
                          "<edit name=\"b\" parent=\"q\" top=\"300\" left=\"170\">\n"
                          "<x caption=\"a\">\n"
                          "<combobox name=\"c\" dropdownlist=\"1\" newitem1=\"a\" newitem3=\"c\" default=\"z\" "
                          "top=\"330\" left=\"300\" field=\"F\">\n"
                          "<edit name=\"d\" top=\"y\" left=\"8\" visible=\"ja\">\n");
        QTest::newRow("refused names, Windows-1252 text, CR LF")
            << QByteArray("<label caption=\"Gr\xFC\xDF" "e\" top=\"300\" left=\"8\">\r\n"
                          "<edit name=\"1x\" top=\"330\" left=\"72\">\r\n<edit name=\"sb\" top=\"360\" left=\"72\">\r\n");
        QTest::newRow("at the bottom edge of a window made higher")
            << QByteArray("<label caption=\"a\" top=\"300\" left=\"8\" parenth=\"530\">\n"
                          "<edit name=\"unten\" top=\"507\" left=\"8\">\n<edit name=\"drunter\" top=\"560\" left=\"8\">\n"
                          "<edit name=\"b\" top=\"300\" left=\"400\" width=\"100\">\n{ kein Ende");
    }
    // Line for line, count included, against the command line tool on the same file.
    void theListIsWhatCheckMaskPrints()
    {
        QFETCH(QByteArray, text);
        AppDir dir;
        dir.writeMask(text);
        const QString file = dir.file(QStringLiteral("maske.txt"));
        QProcess tool;
        tool.start(QStringLiteral(ROZ_CLIENT_PATH), {QStringLiteral("--check-mask"), file});
        QVERIFY(tool.waitForFinished(30000));
        // Line by line, whichever line end the system's text output writes.
        QStringList printed = QString::fromUtf8(tool.readAllStandardOutput())
                                  .remove(QLatin1Char('\r'))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!printed.isEmpty());
        const QString count = printed.takeLast();
        for (QString &line : printed) {
            QVERIFY(line.startsWith(file + QLatin1Char(':')));
            line.remove(0, file.size() + 1);
        }

        RecordingDialogs dialogs;
        app::MaskPreview p(file, text);
        QCOMPARE(rows(p.findings()), printed);
        QVERIFY2(summary(p).startsWith(count + QLatin1Char('\n')), qPrintable(summary(p)));

        // The window has the size the checker judged, the picture's size.
        const QString picture = dir.file(QStringLiteral("vorschau.png"));
        tool.start(QStringLiteral(ROZ_CLIENT_PATH), {QStringLiteral("--preview-mask"), file, QStringLiteral("--output"), picture});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(QImage(picture).size(), p.mainWindow()->size());
    }

    // A finding's row marks its control, wherever the control sits (in a panel,
    // hidden, acted on by an unrecognised tag); a click on a control selects its
    // finding, or marks it alone when it has none.
    void findingsAndControlsSelectEachOther()
    {
        const QByteArray text = "<panel name=\"p\" top=\"300\" left=\"8\" width=\"200\" height=\"100\">\n"
                                "<edit name=\"drin\" parent=\"p\" top=\"10\" left=\"20\" feild=\"X\" text=\"\">\n"
                                "<checkbox name=\"weg\" caption=\"c\" top=\"330\" left=\"250\" visible=\"0\" maxlength=\"3\">\n"
                                "<edit name=\"ruhig\" top=\"410\" left=\"8\" text=\"\">\n"
                                "<combobox name=\"k\" top=\"410\" left=\"250\" text=\"\">\n"
                                "<x caption=\"y\">\n"
                                "{ kein Ende";
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask(text);
        app::MaskPreview p(dir.file(QStringLiteral("maske.txt")), text);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        QTreeWidget *list = p.findings();
        const QStringList listed = rows(list);
        QCOMPARE(listed.size(), 4);

        // The rows in file order: a typo, an attribute a check box does not read,
        // the unrecognised tag with its caption folded in (on the combo box), the comment.
        const char *expected[] = {"drin", "weg", "k", nullptr};
        for (int row = 0; row < 4; ++row) {
            list->setCurrentItem(list->topLevelItem(row));
            QWidget *c = expected[row] ? controlOf(p, expected[row]) : nullptr;
            QCOMPARE(p.controlOf(row), c);
            if (!c) {
                QVERIFY2(!p.marker()->isVisible(), qPrintable(listed[row]));
                continue;
            }
            QVERIFY2(p.marker()->isVisible(), qPrintable(listed[row]));
            const QRect frame = p.marker()->geometry();
            QVERIFY(frame.contains(onStage(p, c)));
            QVERIFY(frame.adjusted(6, 6, -6, -6).width() <= onStage(p, c).width());
            // Drawn, in red, above the window (dashed for the hidden one).
            const QImage shot = p.marker()->parentWidget()->grab().toImage();
            int red = 0;
            for (int y = frame.top(); y <= frame.bottom(); ++y) {
                const QColor edge = shot.pixelColor(frame.left() + 1, y);
                red += edge.red() > 150 && edge.green() < 80 && edge.blue() < 80;
            }
            QVERIFY2(red > frame.height() / 2, qPrintable(QString::number(red)));
        }

        // Clicks in the window.
        QTest::mouseClick(controlOf(p, "drin"), Qt::LeftButton);
        QCOMPARE(list->currentItem(), list->topLevelItem(0));
        QTest::mouseClick(controlOf(p, "ruhig"), Qt::LeftButton); // no finding
        QVERIFY(list->selectedItems().isEmpty());
        QVERIFY(p.marker()->isVisible());
        QVERIFY(p.marker()->geometry().contains(onStage(p, controlOf(p, "ruhig"))));
        auto *combo = controlOf(p, "k");
        QTest::mouseClick(combo->findChild<QLineEdit *>(), Qt::LeftButton); // a part of the control
        QCOMPARE(list->currentItem(), list->topLevelItem(2));
        QTest::mouseClick(p.mainWindow()->srvhost, Qt::LeftButton); // the window's own
        QVERIFY(list->selectedItems().isEmpty());
        QVERIFY(!p.marker()->isVisible());
    }

    // No server, no database: the window's own controls and timer do nothing.
    void theWindowsOwnControlsDoNothing()
    {
        RecordingDialogs dialogs;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        AppDir dir;
        dir.writeMask(first);
        app::MaskPreview p(dir.file(QStringLiteral("maske.txt")), first);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        Tmain *w = p.mainWindow();
        w->srvhost->setText(QStringLiteral("127.0.0.1"));
        w->srvport->setText(QString::number(server.serverPort()));
        auto *name = qobject_cast<QLineEdit *>(controlOf(p, "pname"));
        name->setText(QStringLiteral("Muster"));
        QTest::mouseClick(w->connect_button, Qt::LeftButton);
        QTest::mouseClick(w->patneu, Qt::LeftButton);
        QTest::mouseClick(w->pat_save_button, Qt::LeftButton);
        QVERIFY(!server.waitForNewConnection(500));
        QCOMPARE(w->TCPClient->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(name->text(), QStringLiteral("Muster")); // "Neu" did not clear
        QVERIFY(!w->Timer1->isActive());
        QCOMPARE(dialogs.errors, QStringList{});
        QCOMPARE(dialogs.confirmations, QStringList{});
    }

    // The mask's own behaviour works inside the preview as in the client: the
    // hint in the status bar while a field has the focus, a date completed
    // when its field is left.
    void theMaskBehavesAsInTheClient()
    {
        const QByteArray text = "<edit name=\"datum\" text=\"\" top=\"300\" left=\"72\" params=\"date\" hint=\"Geburtsdatum\">\n"
                                "<edit name=\"danach\" top=\"330\" left=\"72\">\n";
        AppDir dir;
        dir.writeMask(text);
        app::MaskPreview p(dir.file(QStringLiteral("maske.txt")), text);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        p.activateWindow();
        auto *date = qobject_cast<QLineEdit *>(controlOf(p, "datum"));
        QTest::mouseClick(date, Qt::LeftButton);
        QTRY_VERIFY(date->hasFocus());
        QCOMPARE(p.mainWindow()->sb->panelText(0), QStringLiteral("Geburtsdatum"));
        QTest::keyClicks(date, QStringLiteral("130390"));
        QTest::mouseClick(controlOf(p, "danach"), Qt::LeftButton);
        QTRY_COMPARE(date->text(), QStringLiteral("13.03.1990"));
    }

    void closesWithTheUsualKeys_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QByteArray>("clicked");
        QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape) << QByteArray("pname");
        QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W) << QByteArray("pname");
        QTest::newRow("Escape in a field with a finding") << QKeySequence(Qt::Key_Escape) << QByteArray("falsch");
    }
    void closesWithTheUsualKeys()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QByteArray, clicked);
        const QByteArray text = first + "<edit name=\"falsch\" top=\"330\" left=\"72\" feild=\"X\">\n";
        AppDir dir;
        dir.writeMask(text);
        app::MaskPreview p(dir.file(QStringLiteral("maske.txt")), text);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        p.activateWindow();
        QWidget *field = controlOf(p, clicked.constData());
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY(field->hasFocus());
        QTest::keySequence(field, keys);
        QVERIFY(!p.isVisible());
    }

    void titleNamesTheFile()
    {
        AppDir dir;
        dir.writeMask(first);
        const QString file = dir.file(QStringLiteral("maske.txt"));
        app::MaskPreview p(file, first);
        QVERIFY(p.windowTitle().contains(QStringLiteral("Vorschau")));
        QVERIFY(p.windowTitle().contains(QDir::toNativeSeparators(file)));
    }

    // Without a picture the preview is a window; a file it cannot read ends it
    // at once with the tools' message.
    void aFileThatCannotBeRead()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ROZ_CLIENT_PATH), {QStringLiteral("--preview-mask"), QStringLiteral("/nonexistent/maske.txt")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(QString::fromUtf8(p.readAllStandardError())
                    .contains(QStringLiteral("Datei ") + QDir::toNativeSeparators(QStringLiteral("/nonexistent/maske.txt")) +
                              QStringLiteral(" kann nicht ge\u00f6ffnet werden")));
    }
};

QTEST_MAIN(TstPreview)
#include "tst_preview.moc"
