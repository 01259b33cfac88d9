// The main window: settings file, mask file, port conversion, socket states,
// and the standard error display.
#include "support.h"
#include "ui/widgets.h"
#include "util/errors.h"
#include "util/messages.h"

#include <QLineEdit>
#include <QTableView>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

// Opens a real Tmain on a prepared folder, works its fields and buttons, and checks what it shows,
// which error messages come up and what it leaves on disk. The window reads the settings and the
// mask while it is being built, so a test writes those files first and changes the widgets
// afterwards. RecordingDialogs, AppDir and window are declared in that order, so the window is
// destroyed first and can still reach the other two. Network tests talk to a QTcpServer on the
// local host and wait in the event loop for results. Slots ending in _data supply the rows for the
// test of the same name.
class TstMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // No patienten.ini is written beforehand, so the values shown can only be the window's own
    // defaults. The inner block destroys the window before the file is read back.
    void missingSettingsGiveDefaultsAndCloseCreatesFile()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask("");
        {
            Tmain w(dir.path());
            QCOMPARE(w.srvhost->text(), QStringLiteral("localhost"));
            QCOMPARE(w.srvport->text(), QStringLiteral("2200"));
            w.close();
        }
        // Reads from disk what the close wrote. Without the file both values would come back as
        // empty strings and the comparisons would fail.
        QSettings ini(dir.file(QStringLiteral("patienten.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("Server/Host")).toString(), QStringLiteral("localhost"));
        QCOMPARE(ini.value(QStringLiteral("Server/Port")).toString(), QStringLiteral("2200"));
        QVERIFY(dialogs.errors.isEmpty());
    }

    // A key that is present but empty stays empty; the default "localhost" is for a missing file.
    // The port is plain text here: "no number" survives close and reopen, because it is converted
    // no earlier than on connecting.
    void emptyHostKeyAndValuesWrittenAsTyped()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask("");
        dir.write(QStringLiteral("patienten.ini"), "[Server]\nHost=\nPort=7\n");
        {
            Tmain w(dir.path());
            QCOMPARE(w.srvhost->text(), QString());
            QCOMPARE(w.srvport->text(), QStringLiteral("7"));
            w.srvhost->setText(QStringLiteral("never.connected.example"));
            w.srvport->setText(QStringLiteral("no number"));
            w.close();
        }
        // A second window on the same folder must show what the first one saved, so writing and
        // reading are checked together.
        Tmain again(dir.path());
        QCOMPARE(again.srvhost->text(), QStringLiteral("never.connected.example"));
        QCOMPARE(again.srvport->text(), QStringLiteral("no number"));
    }

    // The close writes patienten.ini only when that changes it: a file that
    // already says what the window shows keeps its bytes (its comment too,
    // which a rewrite drops) and its time.
    void closeWritesTheSettingsOnlyWhenTheyChange_data()
    {
        QTest::addColumn<bool>("portable");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("host"); // typed before the close; empty: as shown
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("hostAfter");
        QTest::addColumn<QString>("portAfter");
        // Host and port both differ from the defaults localhost and 2200, so a default that slips
        // in shows up in the comparison.
        const QByteArray own = "; eigener Server\n[Server]\nHost=qav.own\nPort=2300\n";
        const QString h = QStringLiteral("qav.own"), p = QStringLiteral("2300");
        const QString other = QStringLiteral("qav.other"), port = QStringLiteral("2400");
        QTest::newRow("portable, nothing changed") << true << own << QString() << QString() << false << h << p;
        // Setting a field to the text it already has counts as no change: what matters is the
        // value at the close, not whether the field was touched.
        QTest::newRow("portable, host typed as it was") << true << own << h << p << false << h << p;
        QTest::newRow("portable, host changed") << true << own << other << QString() << true << other << p;
        QTest::newRow("portable, port changed") << true << own << QString() << port << true << h << port;
        // The window fills the missing port with 2200. The file does not say so yet, hence even an
        // untouched window has something to write.
        QTest::newRow("portable, the port missing") << true << QByteArray("[Server]\nHost=qav.own\n") << QString()
                                                    << QString() << true << h << QStringLiteral("2200");
        // The rows from here on repeat the main cases with the settings file in a separate folder,
        // outside the portable layout.
        QTest::newRow("own folder, nothing changed") << false << own << QString() << QString() << false << h << p;
        QTest::newRow("own folder, host changed") << false << own << other << QString() << true << other << p;
        QTest::newRow("own folder, port changed") << false << own << QString() << port << true << h << port;
    }
    void closeWritesTheSettingsOnlyWhenTheyChange()
    {
        QFETCH(bool, portable);
        QFETCH(QByteArray, ini);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(bool, written);
        QFETCH(QString, hostAfter);
        QFETCH(QString, portAfter);
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask("");
        app::Locations l = app::Locations::portableIn(dir.path());
        // Only the flag and the settings path are replaced. The other locations stay as portableIn
        // set them, so the window still finds the mask in the test folder.
        if (!portable) {
            l.portable = false;
            l.settingsFile = dir.file(QStringLiteral("config/rozuzerodavazavo/patienten.ini"));
            // QFile creates no folders, so the path must exist before the file can be opened for
            // writing.
            QVERIFY(QDir().mkpath(QFileInfo(l.settingsFile).absolutePath()));
        }
        {
            // The block closes the file, which flushes it, before its time is set below. A later
            // flush would move the time again.
            QFile f(l.settingsFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        // A time long past: any write since shows.
        const QDateTime past(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
        {
            QFile f(l.settingsFile);
            // setFileTime needs an open file. ReadWrite keeps the content, while WriteOnly alone
            // would truncate it.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(past, QFileDevice::FileModificationTime));
        }
        {
            Tmain w(l);
            // An empty column means "leave the field alone", so these rows cannot express a field
            // cleared by the user.
            if (!host.isEmpty())
                w.srvhost->setText(host);
            if (!port.isEmpty())
                w.srvport->setText(port);
            w.show();
            QVERIFY(w.close());
        }
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(QLatin1Char('|'))));
        QFile f(l.settingsFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Both sides are bools: with written false the bytes must be identical, with written true
        // they must differ. The time in the next line also catches a rewrite that happens to
        // produce the same bytes.
        QCOMPARE(f.readAll() == ini, !written);
        QCOMPARE(QFileInfo(l.settingsFile).lastModified() == past, !written);
        // The values are checked for unwritten files too, so a skipped write still has to leave
        // the right host and port behind.
        QSettings after(l.settingsFile, QSettings::IniFormat);
        QCOMPARE(after.value(QStringLiteral("Server/Host")).toString(), hostAfter);
        QCOMPARE(after.value(QStringLiteral("Server/Port")).toString(), portAfter);
    }

    void unwritableSettingsAreReportedAndTheWindowStillCloses()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask("");
        // A folder in the file's place cannot be written, even by root.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("patienten.ini")));
        // The folder is already in place when the window opens. Since one error is expected in
        // total, reading the settings must pass without a message and only the close reports.
        Tmain w(dir.path());
        w.show();
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        QCOMPARE(dialogs.errors.size(), 1);
        // The path between the fixed words depends on the test folder, so only the start and the
        // end of the message are compared.
        QVERIFY2(dialogs.errors[0].startsWith(QStringLiteral("In ")) &&
                     dialogs.errors[0].endsWith(QStringLiteral("patienten.ini kann nicht geschrieben werden.")),
                 qPrintable(dialogs.errors[0]));
    }

    // Here writeMask is left out on purpose. The message must already be recorded when the
    // constructor returns, and the window must be usable nevertheless.
    void missingMaskIsReportedAndWindowOpens()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        Tmain w(dir.path());
        // The literal is split after \xF6 because the following "ff" would otherwise be read as
        // more hex digits of the escape.
        QCOMPARE(dialogs.errors,
                 QStringList{q("Datei ") + QDir::toNativeSeparators(dir.file(QStringLiteral("maske.txt"))) +
                             q(" kann nicht ge\xF6" "ffnet werden.")});
        QVERIFY(w.maskTables.masknames.empty());
        QCOMPARE(w.statuspanel->caption(), QStringLiteral("Disconnected"));
        w.patneuClick(); // nothing to reset, nothing happens
        // Still the one message from opening: the reset on empty tables added none.
        QCOMPARE(dialogs.errors.size(), 1);
    }

    // The client's own status texts are shown whole, also beside the chosen
    // deployment and the waiting patients (which then show their short form).
    void ownStatusTextsAreReadableInFull_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("chosen"); // whether a deployment is chosen when the text comes
        const auto add = [](const char *name, const std::string &cp1252, bool chosen) {
            QTest::newRow(name) << ui::toQ(cp1252) << chosen;
        };
        // At start, before the list: nothing is chosen yet.
        add("draft restored", util::format(util::msg::draftRestored, "16.12. 07:34"), false);
        add("draft of another mask", util::format(util::msg::draftSetAside, "draft-20261216-073400.txt"), false);
        add("deployment gone", util::format(util::msg::deploymentGone, "2026-1203"), false);
        add("database silent", util::format(util::msg::listNotAnswering, "120"), true);
        add("character refused", util::format(util::msg::characterRefused, "\x80"), true);
        add("notice dropped", util::format(util::msg::noticeDropped, "1000"), true);
        add("saving", util::msg::saving, true);
        add("reconnect", util::format(util::msg::reconnectIn, "30"), true);
    }
    // Each text is shown twice in the same window, first without and then with the notice of
    // waiting patients. The panels are measured each time, so the second pass also covers the
    // layout giving way to a new neighbour.
    void ownStatusTextsAreReadableInFull()
    {
        QFETCH(QString, text);
        QFETCH(bool, chosen);
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask("<edit name=\"e\" top=\"300\" left=\"8\">");
        Tmain w(dir.path());
        w.show();
        // The widths below are worth measuring only once the window is on screen and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString deployment = q("Einsatz: 2026-1202 Brand Lagerhalle Gewerbegebiet S\xFC" "d");
        // What a panel needs to show its text whole: the text, the frame, the indent.
        const auto needs = [](QLabel *l) {
            // Example: a text 200 pixels wide with frame 1 and indent 2 needs 200 + 2 + 4 = 206
            // pixels. The frame and the indent count on both sides.
            return l->fontMetrics().horizontalAdvance(l->text()) + 2 * l->frameWidth() + 2 * l->indent();
        };
        for (bool waiting : {false, true}) {
            // An empty text means no deployment is chosen, and the panel must then be hidden. The
            // last argument is the short form for when room is scarce.
            w.sb->setStanding(QStringLiteral("sbChosen"), chosen ? deployment : QString(), false,
                              QStringLiteral("Einsatz: 2026-1202"));
            w.sb->setNotice(waiting ? QStringLiteral("12 Patienten warten auf Speicherung") : QString(),
                            QStringLiteral("12 warten"));
            w.sb->setPanelText(0, text);
            // Lets pending layout and resize events run; without it the old widths would be
            // measured.
            QApplication::processEvents();
            QLabel *first = w.sb->panel(0);
            QCOMPARE(first->text(), text);
            // The status text has priority: it must fit whole, whatever stands beside it.
            QVERIFY2(first->width() >= needs(first), qPrintable(QStringLiteral("%1 < %2").arg(first->width()).arg(needs(first))));
            // The version panel keeps its text whole too, the bar its width.
            QLabel *version = w.sb->panel(w.sb->panelCount() - 1);
            QVERIFY(version->width() >= needs(version));
            QVERIFY(version->geometry().right() <= w.sb->width());
            // The standing panels stay, at least in their short form, whole for screen readers.
            for (const auto &[name, shown, whole, brief] :
                 {std::tuple{"sbChosen", chosen, deployment, QStringLiteral("Einsatz: 2026-1202")},
                  std::tuple{"sbNotice", waiting, QStringLiteral("12 Patienten warten auf Speicherung"), QStringLiteral("12 warten")}}) {
                // The panel is used before "shown" is looked at, so its label must exist under
                // this name even while it is hidden.
                auto *panel = w.sb->findChild<QLabel *>(QString::fromLatin1(name));
                QCOMPARE(panel->isVisible(), shown);
                if (!shown)
                    continue;
                // right() is the last pixel inside the panel, so a strict "less than" the left
                // edge of the version panel means that the two do not overlap.
                QVERIFY2(panel->width() >= needs(panel) && panel->geometry().right() < version->geometry().left(), name);
                // Three forms are accepted: the whole text, the short form, or a text cut off with
                // an ellipsis (U+2026).
                QVERIFY2(panel->text() == whole || panel->text() == brief || panel->text().endsWith(QChar(0x2026)),
                         qPrintable(panel->text()));
                // However short the visible text is, the accessible name keeps the full wording.
                QCOMPARE(panel->accessibleName(), whole);
            }
        }
        // With room for it the chosen deployment is shown whole.
        w.sb->setNotice(QString());
        // With the notice and the status text gone, the panel must grow back from its short form,
        // not just stay as it was.
        w.sb->setPanelText(0, QString());
        QApplication::processEvents();
        if (chosen)
            QCOMPARE(w.sb->findChild<QLabel *>(QStringLiteral("sbChosen"))->text(), deployment);
    }

    // The mask is empty, so the geometry is the window's own. The numbers fit together: the status
    // bar ends at 440 + 19 = 459, the window height, and patneu ends at 8 + 217 = 225, seven
    // pixels before the save button at 232.
    void fixedControlsStandWhereTheyBelong()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask("");
        Tmain w(dir.path());
        QCOMPARE(w.size(), QSize(467, 459));
        QCOMPARE(w.windowTitle(), QStringLiteral("Rozuzerodavazavo"));
        QCOMPARE(w.DBGrid1->geometry(), QRect(8, 136, 449, 121));
        QCOMPARE(w.pat_save_button->geometry(), QRect(232, 264, 226, 25));
        QCOMPARE(w.patneu->geometry(), QRect(8, 264, 217, 25));
        QCOMPARE(w.sb->geometry(), QRect(0, 440, 467, 19));
        QCOMPARE(w.sb->panelText(1), QStringLiteral("Version 1.1.0"));
        QCOMPARE(w.connect_button->text(), QStringLiteral("&Verbinden"));
        QVERIFY(w.pat_save_button->font().bold());
        QVERIFY(!w.pat_save_button->icon().isNull());
        // Component lookup ignores case: "SB" and "timer1" find the members sb and Timer1.
        QVERIFY(w.components().find("SB") == w.sb);
        QVERIFY(w.components().find("timer1") == w.Timer1);
    }

    void captionBarCanBeDragged()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask("");
        Tmain w(dir.path());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget *bar = w.JvPanel1;
        const QPoint start = bar->pos();
        // A press close to an edge does not grab the bar.
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(3, 9));
        QTest::mouseMove(bar, QPoint(40, 60));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(40, 60));
        QCOMPARE(bar->pos(), start);
        // Positions are relative to the bar. Grabbed at (100, 9) and moved to (130, 49), it shifts
        // by (30, 40); the release at the same point must not shift it further.
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(100, 9));
        QTest::mouseMove(bar, QPoint(130, 49));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(130, 49));
        QCOMPARE(bar->pos(), start + QPoint(30, 40));
    }

    // The port is not known until the server listens, so rows hold placeholders. If it were 50000,
    // "$%2" would become "$c350", and "%1x" would become "50000x" both in the field and in the
    // expected message.
    void portConversion_data()
    {
        QTest::addColumn<QString>("pattern"); // %1: the listening port in decimal, %2 in hex
        QTest::addColumn<QString>("error");   // empty: connects
        QTest::newRow("decimal") << "%1" << "";
        QTest::newRow("leading blank") << " %1" << "";
        QTest::newRow("dollar hex") << "$%2" << "";
        QTest::newRow("0x hex") << "0x%2" << "";
        QTest::newRow("x hex") << "X%2" << "";
        QTest::newRow("trailing letter") << "%1x" << q("'%1x' ist kein g\xFCltiger Integerwert.");
        QTest::newRow("empty") << "" << q("'' ist kein g\xFCltiger Integerwert.");
        // Blanks are treated unevenly: a leading one is accepted, a trailing one is an error.
        QTest::newRow("trailing blank") << "%1 " << q("'%1 ' ist kein g\xFCltiger Integerwert.");
        // -1 and 70000 are integers, so they pass the conversion and fail at the range check,
        // which has its own message.
        QTest::newRow("negative") << "-1" << q("Der Port -1 liegt au\xDF" "erhalb des g\xFCltigen Bereichs von 0 bis 65535.");
        QTest::newRow("too large") << "70000" << q("Der Port 70000 liegt au\xDF" "erhalb des g\xFCltigen Bereichs von 0 bis 65535.");
    }
    void portConversion()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, error);
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask("");
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        Tmain w(dir.path());
        w.srvhost->setText(QStringLiteral("127.0.0.1"));
        const QString dec = QString::number(port), hex = QString::number(port, 16);
        // Plain replacement leaves patterns without a placeholder, such as "70000" or the empty
        // one, as they are.
        w.srvport->setText(QString(pattern).replace(QStringLiteral("%1"), dec).replace(QStringLiteral("%2"), hex));
        w.connect_button->click();
        if (error.isEmpty()) {
            // The socket connects asynchronously, so the caption is awaited in the event loop for
            // up to five seconds.
            QVERIFY(QTest::qWaitFor([&] { return w.statuspanel->caption() == QStringLiteral("Connecting..."); }, 5000));
            QVERIFY(!w.connect_button->isEnabled());
            QVERIFY(dialogs.errors.isEmpty());
        } else {
            // No waiting here: a bad port is reported within the click itself, before any
            // connection is begun, so the socket stays unconnected and the button enabled.
            QCOMPARE(dialogs.errors, QStringList{QString(error).replace(QStringLiteral("%1"), dec)});
            QCOMPARE(w.TCPClient->state(), QAbstractSocket::UnconnectedState);
            QVERIFY(w.connect_button->isEnabled());
        }
    }

    void socketStatesFollowTheConnection()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask("");
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Tmain w(dir.path());
        w.srvhost->setText(QStringLiteral("127.0.0.1"));
        w.srvport->setText(QString::number(server.serverPort()));
        w.connect_button->click();
        // This blocks without running the event loop. The window reacts to the connection only in
        // the qWaitFor further down.
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket *peer = server.nextPendingConnection();
        QVERIFY(peer);
        QVERIFY(QTest::qWaitFor([&] { return !w.connect_button->isEnabled(); }, 5000));
        QCOMPARE(w.statuspanel->caption(), QStringLiteral("Connecting..."));
        QVERIFY(w.client().link.active());

        // While the socket is active its host and port cannot change; the same ones can.
        ui::guarded([&] { w.connect_buttonClick(); });
        QVERIFY(dialogs.errors.isEmpty());
        w.srvhost->setText(QStringLiteral("localhost.localdomain"));
        // The button is disabled by now and would ignore click(), so the slot is called directly.
        // guarded turns the exception it throws into a recorded message.
        ui::guarded([&] { w.connect_buttonClick(); });
        // The host is put back first so that the next refusal is due to the port alone.
        w.srvhost->setText(QStringLiteral("127.0.0.1"));
        // Takes port 1, or 2 should the server itself be on 1, so the value is sure to differ from
        // the active one.
        w.srvport->setText(QString::number(server.serverPort() == 1 ? 2 : 1));
        ui::guarded([&] { w.connect_buttonClick(); });
        const QString active = q("Wert kann nicht ge\xE4ndert werden, w\xE4hrend der Socket aktiv ist.");
        // One message for the changed host and one for the changed port. The refused calls must
        // also leave the existing connection standing.
        QCOMPARE(dialogs.errors, (QStringList{active, active}));
        QCOMPARE(w.TCPClient->state(), QAbstractSocket::ConnectedState);
        dialogs.errors.clear();
        // The real port has to be back in the field, or the reconnect at the end would go
        // elsewhere.
        w.srvport->setText(QString::number(server.serverPort()));

        // The server closes: the button comes back, the caption stays.
        peer->close();
        QVERIFY(QTest::qWaitFor([&] { return w.connect_button->isEnabled(); }, 5000));
        QCOMPARE(w.statuspanel->caption(), QStringLiteral("Connecting..."));
        // Qt also signals an error when the remote side closes. The pause gives such a late signal
        // time to arrive, and it must not be shown.
        QTest::qWait(50);
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(QLatin1Char('|'))));
        // "&Verbinden" connects anew.
        w.connect_button->click();
        QVERIFY(server.waitForNewConnection(5000));
        QVERIFY(QTest::qWaitFor([&] { return !w.connect_button->isEnabled(); }, 5000));
    }

    void refusedConnectionIsReported()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask("");
        quint16 freePort;
        {
            // The system picks a free port for the probe. Leaving the block closes the probe, so
            // nobody listens there when the window connects.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            freePort = probe.serverPort();
        }
        Tmain w(dir.path());
        w.srvhost->setText(QStringLiteral("127.0.0.1"));
        w.srvport->setText(QString::number(freePort));
        w.connect_button->click();
        QVERIFY(QTest::qWaitFor([&] { return !dialogs.errors.isEmpty(); }, 5000));
        QCOMPARE(dialogs.errors, QStringList{QStringLiteral("Asynchroner Socket-Fehler 10061.")});
        QVERIFY(w.connect_button->isEnabled());
        QCOMPARE(w.statuspanel->caption(), QStringLiteral("Disconnected"));
    }

    void unknownHostIsReported()
    {
        RecordingDialogs dialogs;
        AppDir dir;
        dir.writeMask("");
        Tmain w(dir.path());
        // The top-level domain "invalid" is reserved and does not resolve, so the lookup must
        // fail. A resolver may be slow to answer, hence the longer wait below.
        w.srvhost->setText(QStringLiteral("no-such-host.invalid"));
        w.connect_button->click();
        // The apostrophe sorts before ".", so no full stop is added.
        QVERIFY(QTest::qWaitFor([&] { return !dialogs.errors.isEmpty(); }, 15000));
        QVERIFY2(dialogs.errors[0].startsWith(QStringLiteral("Windows-Socket-Fehler: ")) &&
                     dialogs.errors[0].endsWith(QStringLiteral("(11001), auf API 'ASync Lookup'")),
                 qPrintable(dialogs.errors[0]));
        QVERIFY(w.connect_button->isEnabled());
    }

    // The rule compares the last byte with ".": a full stop is added when the byte sorts after it.
    // "/" (0x2F) gets one, "!" (0x21) and ")" (0x29) do not.
    void errorDisplayAppendsFullStop_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("letter") << QByteArray("abc") << QByteArray("abc.");
        QTest::newRow("full stop") << QByteArray("abc.") << QByteArray("abc.");
        QTest::newRow("exclamation sorts before") << QByteArray("abc!") << QByteArray("abc!");
        QTest::newRow("closing paren sorts before") << QByteArray("x)") << QByteArray("x)");
        QTest::newRow("slash sorts after") << QByteArray("a/") << QByteArray("a/.");
        QTest::newRow("digit") << QByteArray("Fehler 1") << QByteArray("Fehler 1.");
        // The byte 0xE4 must be compared as unsigned. As a negative char it would sort before "."
        // and get no full stop.
        QTest::newRow("umlaut") << QByteArray("\xE4") << QByteArray("\xE4.");
        // An empty message stays empty but is still shown: the expected list holds one empty
        // string.
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void errorDisplayAppendsFullStop()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, shown);
        RecordingDialogs dialogs;
        // guarded catches the exception and passes its text to the standard error display, the
        // same road the window's slots take in the tests above.
        ui::guarded([&] { throw util::Error(message.toStdString()); });
        QCOMPARE(dialogs.errors, QStringList{ui::toQ(shown.toStdString())});
    }
};

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
