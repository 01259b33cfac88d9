/*
 * Walks the path a workstation takes to its data and reports the outcome of each stage.
 * diagnosetool chains the stages: settings and mask, the QAV server, the database that server
 * names, the announcements, then the local journal. A network stage runs only when the one before
 * it gave what it needs; otherwise it is reported as not run. One socket and one Received live
 * through the chain: serverSteps fills Received from the server's messages, databaseSteps logs in
 * with it, and announceStep sends on the socket that is still open.
 */
#include "app/diagnose.h"
#include "app/diagnosereport.h"

#include "app/clientlog.h"
#include "app/commandline.h"
#include "app/console.h"
#include "app/masktools.h"
#include "control/settingsrules.h"
#include "db/connection.h"
#include "link/messages.h"
#include "link/socket.h"
#include "log/events.h"
#include "mask/maskcheck.h"
#include "mask/maskfile.h"
#include "session/databasesession.h"
#include "state/journal.h"
#include "state/localdisk.h"
#include "ui/dialogs.h"
#include "ui/qtext.h"
#include "util/messages.h"
#include "util/strtoint.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpSocket>
#include <algorithm>
#include <optional>

namespace app {

namespace {

using namespace diagnose;
using ui::toQ;

// What the QAV server hands over: the database and its account.
struct Received : srvlink::MessageTarget {
    // The strings stay empty until handlemessage calls the setters; only link is set by
    // serverSteps, before the first message, so that linkHost can answer.
    std::string user, password, path, host, link;
    // Kept apart from the strings because an empty host or password is a valid answer, shown as an
    // embedded database or as "leer". Emptiness therefore cannot tell whether a message came.
    bool gotPath = false, gotAccount = false;
    void setDatabaseUser(const std::string &v) override { user = v; }
    void setDatabasePassword(const std::string &v) override { password = v; }
    void setDatabasePath(const std::string &v) override {
        path = v;
        gotPath = true;
    }
    void setDatabaseHost(const std::string &v) override { host = v; }
    // The call to connect only notes that the account came; databaseSteps opens the connection
    // later, so that a refusal gets a step of its own.
    void connectDatabase() override { gotAccount = true; }
    std::string linkHost() const override { return link; }
    void refreshDeployments() override {}
};

// What to check when the database refuses, by Firebird's first error code.
QString databaseHint(const std::exception &e, const std::string &host) {
    const auto *d = dynamic_cast<const db::Error *>(&e);
    if (!d) // the client library itself is missing
        return QStringLiteral("Die Firebird-Client-Bibliothek fehlt: unter Windows fbclient.dll neben das Programm "
                              "legen (das Installationspaket bringt sie mit), unter Linux das Paket libfbclient2 "
                              "installieren.");
    const QString server = host.empty() ? QStringLiteral("dem Rechner") : toQ(host);
    switch (d->code()) {
    case 335544472: // isc_login
        return QStringLiteral("Benutzer oder Kennwort falsch: das Datenbankkonto in der Einstellung des QAV-Servers "
                              "pr\u00fcfen (und ob PasswordKey hier und am Server gleich sind).");
    case 335544344: // isc_io_error
    case 335544734: // isc_bad_db_format and the like: not a database
        return QStringLiteral("Der Datenbankpfad, den der QAV-Server nennt, stimmt nicht oder die Datei ist keine "
                              "Firebird-Datenbank: den Pfad auf %1 pr\u00fcfen.").arg(server);
    case 335544721: // isc_network_error
    case 335544375: // isc_unavailable
        return QStringLiteral("Der Datenbankserver ist nicht erreichbar: l\u00e4uft Firebird auf %1, und l\u00e4sst "
                              "die Firewall Port 3050 durch?").arg(server);
    case 335544352: // isc_no_priv
        return QStringLiteral("Dem Datenbankkonto fehlen Rechte: am Datenbankserver SELECT auf PATEINGABE und "
                              "INSERT auf PATIENTEN gew\u00e4hren.");
    case 335544580: // isc_dsql_relation_err
        return QStringLiteral("Eine Tabelle fehlt: ist das die richtige Datenbank (PATEINGABE, PATIENTEN)?");
    default:
        return QStringLiteral("Die Meldung von Firebird oben nennt den Grund; mit dem Datenbankverwalter "
                              "kl\u00e4ren.");
    }
}

// What to check when the QAV server cannot be reached.
QString socketHint(QAbstractSocket::SocketError error, const Server &srv) {
    // A refusal is an answer, so the port is suspected first; silence leaves the machine, the
    // network and the firewall all open as causes.
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Der Rechner %1 antwortet, aber auf Port %2 nimmt niemand an: l\u00e4uft der "
                              "QAV-Server dort, und stimmt Port in [Server]?").arg(srv.host).arg(srv.port);
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Der Name %1 ist unbekannt: Host in [Server] pr\u00fcfen.").arg(srv.host);
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("Keine Antwort von %1: ist der Rechner an, das Netz (Kabel, WLAN, VPN) da, und "
                              "l\u00e4sst eine Firewall Port %2 durch?").arg(srv.host).arg(srv.port);
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("Das System verbietet die Verbindung: Firewall-Regeln dieses Arbeitsplatzes "
                              "pr\u00fcfen.");
    default:
        return QStringLiteral("Netzverbindung zu %1:%2 pr\u00fcfen.").arg(srv.host).arg(srv.port);
    }
}

// Resolve, connect, receive the database and its account. The link stays open
// for the announcements, which the client sends once its database is open.
bool serverSteps(Report &r, const Server &srv, QTcpSocket &socket, Received &got,
                 const DiagnoseOptions &o) {
    QString step = QStringLiteral("QAV-Server Namensaufl\u00f6sung");
    r.start();
    // The lookup blocks until it is done. As a step of its own it tells a naming problem from a
    // connection problem; the connect below gets the name again, not one of these addresses.
    const QHostInfo info = QHostInfo::fromName(srv.host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        r.fail(step, srv.host + QStringLiteral(": ") + info.errorString(),
               QStringLiteral("Stimmt Host in [Server]? Kennt der Namensdienst (DNS) den Namen? "
                              "Sonst die Adresse eintragen."));
        return false;
    }
    QStringList addresses;
    for (const QHostAddress &a : info.addresses())
        addresses << a.toString();
    r.ok(step, srv.host + QStringLiteral(" \u2192 ") + addresses.join(QStringLiteral(", ")));

    step = QStringLiteral("QAV-Server Verbindung");
    r.start();
    socket.connectToHost(srv.host, quint16(srv.port));
    if (!socket.waitForConnected(o.connectWaitMs)) {
        const srvlink::SocketFailure f = srvlink::describeFailure(socket.error(), false);
        r.fail(step, QStringLiteral("%1:%2: %3 (%4)")
                         .arg(srv.host)
                         .arg(srv.port)
                         .arg(socket.errorString(), toQ(f.message)),
               socketHint(socket.error(), srv));
        return false;
    }
    r.ok(step, QStringLiteral("%1:%2").arg(srv.host).arg(srv.port));

    step = QStringLiteral("QAV-Server Datenbankangaben");
    r.start();
    got.link = ui::fromQ(srv.host);
    // TCP keeps no message boundaries, so one cutter must outlive the loop's reads: a frame may
    // begin in one read and end in the next.
    srvlink::FrameCutter cutter;
    QElapsedTimer waited;
    waited.start();
    // Both messages share one limit and may come in either order: with 10000 ms and the path after
    // 3000, about 7000 remain for the account.
    while (!(got.gotPath && got.gotAccount) && waited.elapsed() < o.configWaitMs) {
        // Bytes already buffered are read before the link is looked at, so messages sent just
        // before the server hung up still count. A wait that merely timed out does not break here;
        // the loop's own condition decides then.
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(int(o.configWaitMs - waited.elapsed())) &&
            socket.state() != QAbstractSocket::ConnectedState)
            break;
        // Read as the client reads: ENQ acknowledged, every message acted on.
        srvlink::readframes(&socket, cutter,
                            [&](std::string_view payload, const std::vector<std::string> &fields) {
                                srvlink::handlemessage(payload, fields, got, srv.key);
                            });
    }
    if (!(got.gotPath && got.gotAccount)) {
        QStringList missing;
        if (!got.gotPath)
            missing << QStringLiteral("KONFIG|DBPATH");
        if (!got.gotAccount)
            missing << QStringLiteral("KONFIG|DBACCOUNT");
        // The socket's state tells the two causes apart: still connected means that the time ran
        // out, otherwise the link has ended. The division drops fractions; 10000 ms becomes 10 s.
        const QString how =
            socket.state() == QAbstractSocket::ConnectedState
                ? QStringLiteral("nicht innerhalb von %1 s erhalten").arg(o.configWaitMs / 1000)
                : QStringLiteral("nicht erhalten, der Server hat die Verbindung beendet");
        r.fail(step, missing.join(QStringLiteral(" und ")) + QLatin1Char(' ') + how,
               QStringLiteral("Der QAV-Server ist erreichbar, nennt aber keine Datenbank: in seiner Einstellung "
                              "Datenbank und Konto f\u00fcr diesen Arbeitsplatz eintragen; ist es der richtige "
                              "Server (Host, Port)?"));
        return false;
    }
    // The password is only said to be there.
    r.ok(step,
         QStringLiteral(
             "KONFIG|DBPATH: Host %1, Pfad %2; KONFIG|DBACCOUNT: Benutzer %3, Kennwort %4")
             .arg(got.host.empty() ? QStringLiteral("- (eingebettet)") : toQ(got.host),
                  toQ(got.path), toQ(got.user),
                  got.password.empty() ? QStringLiteral("leer") : QStringLiteral("erhalten")));
    return true;
}

QString firebirdText(const std::exception &e) {
    if (const auto *d = dynamic_cast<const db::Error *>(&e))
        return QStringLiteral("Firebird-Code %1: ").arg(d->code()) + toQ(e.what());
    return toQ(e.what());
}

// Gives the first column of the first row, trimmed. No row, no column and SQL NULL all come back
// as an empty string. The tests must run in this order, as each one makes the next access valid.
QString oneValue(db::Connection &c, const char *sql) {
    const db::ResultSet rs = c.query(sql);
    return rs.rows.empty() || rs.rows[0].empty() || !rs.rows[0][0] ? QString()
                                                                   : toQ(*rs.rows[0][0]).trimmed();
}

// Returns whether the deployment list could be read, not whether all went well: a failed
// encryption query or mask check is reported but still lets diagnosetool send the announcements. A
// failed login returns false at once, as the other queries need the connection.
bool databaseSteps(Report &r, const Received &got, const QString &maskFile, const std::optional<mask::MaskSource> &src,
                   const DiagnoseOptions &o, const std::string &wireCrypt) {
    db::Connection c;
    c.setWireCrypt(wireCrypt);
    c.setHostName(got.host);
    c.setDatabase(got.path);
    c.setUser(got.user);
    c.setPassword(got.password);
    c.setConnectTimeout(o.attachSeconds);
    const QString where = toQ(c.connectionString()) + QStringLiteral(" als ") + toQ(got.user);

    QString step = QStringLiteral("Datenbank-Anmeldung");
    r.start();
    // The version is queried inside the same try, before ok is called. A login that succeeds but
    // cannot answer this query is therefore reported as failed, without an OK line before it.
    try {
        c.connect();
        r.ok(step,
             where + QStringLiteral(", Firebird ") +
                 oneValue(c,
                          "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE"));
    } catch (const std::exception &e) {
        r.fail(step, where + QStringLiteral(": ") + firebirdText(e), databaseHint(e, got.host));
        r.notRun(QStringLiteral("Verschl\u00fcsselung, Einsatzliste, Maske gegen PATIENTEN"));
        return false;
    }

    step = QStringLiteral("Verschl\u00fcsselung");
    r.start();
    try {
        const QString protocol =
            oneValue(c, "SELECT RDB$GET_CONTEXT('SYSTEM', 'NETWORK_PROTOCOL') FROM RDB$DATABASE");
        // NETWORK_PROTOCOL is NULL for an embedded attachment, which oneValue turns into an empty
        // string; there is no wire to encrypt then.
        if (protocol.isEmpty()) {
            r.ok(step, QStringLiteral("keine Netzverbindung (eingebettete Datenbank)"));
        } else {
            // WIRE_ENCRYPTED comes as text, so it is compared with TRUE. An unencrypted link is
            // still an OK step; the line merely says so beside the WireCrypt setting that applied.
            const bool encrypted =
                oneValue(c,
                         "SELECT RDB$GET_CONTEXT('SYSTEM', 'WIRE_ENCRYPTED') FROM RDB$DATABASE") ==
                QLatin1StringView("TRUE");
            QString plugin;
            // An older server refuses the query for the unknown column. That error stays in here
            // and leaves plugin empty; otherwise the outer catch would fail the whole step over a
            // detail.
            try { // Firebird 4 and later name the plugin
                plugin = oneValue(c, "SELECT MON$WIRE_CRYPT_PLUGIN FROM MON$ATTACHMENTS "
                                     "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
            } catch (const db::Error &) {
            }
            r.ok(step, protocol +
                           (encrypted ? QStringLiteral(", verschl\u00fcsselt")
                                      : QStringLiteral(", unverschl\u00fcsselt")) +
                           (plugin.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(plugin)) +
                           QStringLiteral("; WireCrypt=%1").arg(toQ(wireCrypt)));
        }
    } catch (const std::exception &e) {
        r.fail(step, firebirdText(e));
    }

    step = QStringLiteral("Einsatzliste");
    r.start();
    bool listed = false;
    // The very query the window's list runs.
    const std::string listSql = session::DatabaseSession().edb.sql();
    try {
        const db::ResultSet rs = c.query(listSql);
        r.ok(step, toQ(listSql) + QStringLiteral(": %1 Zeilen").arg(rs.rows.size()));
        listed = true;
    } catch (const std::exception &e) {
        r.fail(step, firebirdText(e), databaseHint(e, got.host));
    }

    step = QStringLiteral("Maske gegen PATIENTEN");
    // src is empty when maskStep could not read the file. That step has already failed, so this
    // one is only marked as not run.
    if (!src) {
        r.notRun(step);
    } else {
        r.start();
        try {
            std::vector<std::string> notes;
            int errors = 0, warnings = 0;
            const std::vector<mask::Finding> findings = checkdatabase(*src, mask::readtags(*src), c, notes);
            for (const mask::Finding &f : findings)
                ++(f.severity == mask::Severity::Error ? errors : warnings);
            const QString what =
                QStringLiteral("%1 Fehler, %2 Warnungen").arg(errors).arg(warnings);
            // Only errors fail the step: 0 errors and 3 warnings is OK, 1 error is not.
            if (errors)
                r.fail(step, what + QStringLiteral(" (--check-mask --database zeigt sie)"));
            else
                r.ok(step, what);
            listFindings(r, maskFile, *src, findings, "databaseFindings");
            if (errors)
                r.hint(QStringLiteral("Jedes \u201efield\u201c muss eine Spalte von PATIENTEN nennen, "
                                      "jede Auswahl in ihre Spalte passen."));
        } catch (const std::exception &e) {
            r.fail(step, firebirdText(e));
        }
    }
    return listed;
}

// The announcements the client sends once its database is open, then the link
// is closed.
void announceStep(Report &r, QTcpSocket &socket) {
    const QString step = QStringLiteral("QAV-Server Anmeldung");
    r.start();
    // The && keeps the second frame back when the first was refused. Success here does not yet
    // mean that the bytes have left, which is why the socket's buffer is looked at next.
    const bool sent = srvlink::sendframe(&socket, srvlink::programAnnouncement) &&
                      srvlink::sendframe(&socket, srvlink::userAnnouncement);
    // Drains the socket's write buffer, waiting up to 2000 ms for each portion. A wait that fails
    // ends the loop with bytes left, which the test below turns into a failure; without it the
    // step could say OK for frames still in memory.
    while (sent && socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
    }
    if (!sent || socket.bytesToWrite() > 0) {
        r.fail(step, QStringLiteral("nicht gesendet: ") + socket.errorString(),
               QStringLiteral("Der QAV-Server hat die Verbindung beendet: sein Protokoll pr\u00fcfen."));
        return;
    }
    r.ok(step, QStringLiteral("KONFIG|PROGRAMM und KONFIG|USER gesendet, Verbindung getrennt"));
}

} // namespace

int diagnosetool(const Locations &l, std::FILE *out, const DiagnoseOptions &o) {
    // Boxes of the window the checker builds are not shown; the tool says what it found.
    class QuietDialogs : public ui::Dialogs {
    public:
        // previous_ is read before the body installs this object, as member initialisers run
        // first; the other way round it would point to the object itself and the destructor could
        // not restore the old dialogs.
        QuietDialogs() : previous_(ui::installedDialogs()) { ui::setDialogs(this); }
        ~QuietDialogs() override { ui::setDialogs(previous_); }
        void error(const QString &) override {}
        void confirm(const QString &) override {}
        bool ask(const QString &, bool yesByDefault) override { return yesByDefault; }

    private:
        ui::Dialogs *previous_;
    } quiet;

    Report r(out, o.json);
    r.header(QStringLiteral("Verbindungstest %1 %2")
                 .arg(QString::fromLatin1(programName), QString::fromLatin1(programVersion)));
    const std::optional<Server> srv = settingsStep(r, l);
    const std::optional<mask::MaskSource> src = maskStep(r, l);
    QTcpSocket socket;
    Received got;
    // The conditions run the stages, so the order of the branches is the order of the test. With a
    // refused login, for example, databaseSteps reports its own remaining stages as not run,
    // returns false, and the last branch adds the announcement.
    if (!srv)
        r.notRun(QStringLiteral("QAV-Server, Datenbank"));
    else if (!serverSteps(r, *srv, socket, got, o))
        r.notRun(QStringLiteral("Datenbank"));
    else if (databaseSteps(r, got, l.maskFile, src, o, srv->wireCrypt))
        announceStep(r, socket);
    else
        r.notRun(QStringLiteral("QAV-Server Anmeldung"));
    socket.disconnectFromHost();
    // A socket that did not connect, or whose peer hung up, is already unconnected and needs no
    // wait; otherwise closing may take a moment, limited to 2000 ms.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
    localSteps(r, l);
    return r.finish();
}

} // namespace app
