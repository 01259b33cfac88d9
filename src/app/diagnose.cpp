#include "app/diagnose.h"

#include "app/clientlog.h"
#include "app/commandline.h"
#include "app/console.h"
#include "app/masktools.h"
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
#include "util/strtoint.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QSettings>
#include <QTcpSocket>
#include <optional>

namespace app {

namespace {

using ui::toQ;

// One line per step: status, step, what was found, the time it took.
class Report {
public:
    explicit Report(std::FILE *out) : out_(out) {}
    void start() { clock_.start(); }
    void ok(const QString &step, const QString &what) { line(true, step, what); }
    void fail(const QString &step, const QString &why) { line(false, step, why); }
    void notRun(const QString &step) { notRun_ << step; }
    void print(const QString &text) { printText(out_, text); }
    int finish() {
        QString summary;
        if (failed_.isEmpty())
            summary = QStringLiteral("Ergebnis: alle %1 Schritte OK").arg(steps_);
        else
            summary =
                QStringLiteral("Ergebnis: FEHLER bei %1").arg(failed_.join(QStringLiteral(", ")));
        if (!notRun_.isEmpty())
            summary +=
                QStringLiteral("; nicht gepr\u00fcft: ") + notRun_.join(QStringLiteral(", "));
        print(summary + QLatin1Char('\n'));
        return failed_.isEmpty() ? 0 : 1;
    }

private:
    void line(bool good, const QString &step, const QString &what) {
        ++steps_;
        if (!good)
            failed_ << step;
        print(QStringLiteral("%1 %2: %3 (%4 ms)\n")
                  .arg(good ? QStringLiteral("OK    ") : QStringLiteral("FEHLER"), step, what)
                  .arg(clock_.elapsed()));
    }
    std::FILE *out_;
    QElapsedTimer clock_;
    int steps_ = 0;
    QStringList failed_, notRun_;
};

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

struct Server {
    QString host = QStringLiteral("localhost");
    int port = 2200;
    std::uint8_t key = srvlink::defaultPasswordKey;
};

// The settings as the client reads them at start: the user's file, then the
// administrator's preset, then the built-in default.
std::optional<Server> settingsStep(Report &r, const Locations &l) {
    const QString step = QStringLiteral("Einstellungen");
    r.start();
    QSettings user(l.settingsFile, QSettings::IniFormat);
    std::optional<QSettings> preset;
    if (!l.presetSettingsFile.isEmpty())
        preset.emplace(l.presetSettingsFile, QSettings::IniFormat);
    for (QSettings *s : {&user, preset ? &*preset : nullptr}) {
        if (s && QFileInfo::exists(s->fileName()) &&
            (!QFileInfo(s->fileName()).isReadable() || s->status() != QSettings::NoError)) {
            r.fail(step, native(s->fileName()) + QStringLiteral(" ist nicht lesbar"));
            return std::nullopt;
        }
    }
    auto value = [&](const QString &key) -> QVariant {
        if (user.contains(key))
            return user.value(key);
        if (preset && preset->contains(key))
            return preset->value(key);
        return {};
    };
    Server srv;
    if (const QVariant h = value(QStringLiteral("Server/Host")); h.isValid())
        srv.host = h.toString();
    const QString portText = value(QStringLiteral("Server/Port")).toString();
    if (!portText.isEmpty()) {
        const auto p = util::strtoint(ui::fromQ(portText));
        if (!p || *p < 0 || *p > 65535) {
            r.fail(step,
                   native(l.settingsFile) +
                       QStringLiteral(": Port \u201e%1\u201c liegt nicht zwischen 0 und 65535")
                           .arg(portText));
            return std::nullopt;
        }
        srv.port = *p;
    }
    if (const QVariant k = value(QStringLiteral("Server/PasswordKey")); k.isValid()) {
        const auto n = util::strtoint(ui::fromQ(k.toString()));
        if (!n || *n < 0 || *n > 255) {
            r.fail(step,
                   native(l.settingsFile) +
                       QStringLiteral(": PasswordKey \u201e%1\u201c liegt nicht zwischen 0 und 255 "
                                      "(der Client nimmt %2)")
                           .arg(k.toString())
                           .arg(srvlink::defaultPasswordKey));
            return srv; // the server can still be tried, with the key the client takes
        }
        srv.key = std::uint8_t(*n);
    }
    QString where = native(l.settingsFile);
    if (!QFileInfo::exists(l.settingsFile))
        where += QStringLiteral(" (nicht vorhanden)");
    if (preset)
        where += QStringLiteral(", Voreinstellungen ") + native(l.presetSettingsFile);
    r.ok(step, where + QStringLiteral("; QAV-Server %1:%2").arg(srv.host).arg(srv.port));
    return srv;
}

std::optional<mask::MaskSource> maskStep(Report &r, const Locations &l) {
    const QString step = QStringLiteral("Maske");
    r.start();
    const auto text = mask::readrawfile(QFile::encodeName(l.maskFile).toStdString());
    if (!text) {
        r.fail(step, native(l.maskFile) + QStringLiteral(" kann nicht ge\u00f6ffnet werden"));
        return std::nullopt;
    }
    mask::MaskSource src(*text);
    int errors = 0, warnings = 0;
    for (const mask::Finding &f : checkmaskonwindow(src))
        ++(f.severity == mask::Severity::Error ? errors : warnings);
    const QString what =
        native(l.maskFile) + QStringLiteral(" (Fingerabdruck %1): %2 Fehler, %3 Warnungen")
                                 .arg(maskfilefingerprint(l.maskFile))
                                 .arg(errors)
                                 .arg(warnings);
    if (errors)
        r.fail(step, what + QStringLiteral(" (--check-mask zeigt sie)"));
    else
        r.ok(step, what);
    return src;
}

// What the QAV server hands over: the database and its account.
struct Received : srvlink::MessageTarget {
    std::string user, password, path, host, link;
    bool gotPath = false, gotAccount = false;
    void setDatabaseUser(const std::string &v) override { user = v; }
    void setDatabasePassword(const std::string &v) override { password = v; }
    void setDatabasePath(const std::string &v) override {
        path = v;
        gotPath = true;
    }
    void setDatabaseHost(const std::string &v) override { host = v; }
    void connectDatabase() override { gotAccount = true; }
    std::string linkHost() const override { return link; }
    void refreshDeployments() override {}
};

// Resolve, connect, receive the database and its account. The link stays open
// for the announcements, which the client sends once its database is open.
bool serverSteps(Report &r, const Server &srv, QTcpSocket &socket, Received &got,
                 const DiagnoseOptions &o) {
    QString step = QStringLiteral("QAV-Server Namensaufl\u00f6sung");
    r.start();
    const QHostInfo info = QHostInfo::fromName(srv.host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        r.fail(step, srv.host + QStringLiteral(": ") + info.errorString());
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
                         .arg(socket.errorString(), toQ(f.message)));
        return false;
    }
    r.ok(step, QStringLiteral("%1:%2").arg(srv.host).arg(srv.port));

    step = QStringLiteral("QAV-Server Datenbankangaben");
    r.start();
    got.link = ui::fromQ(srv.host);
    srvlink::FrameCutter cutter;
    QElapsedTimer waited;
    waited.start();
    while (!(got.gotPath && got.gotAccount) && waited.elapsed() < o.configWaitMs) {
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
        const QString how =
            socket.state() == QAbstractSocket::ConnectedState
                ? QStringLiteral("nicht innerhalb von %1 s erhalten").arg(o.configWaitMs / 1000)
                : QStringLiteral("nicht erhalten, der Server hat die Verbindung beendet");
        r.fail(step, missing.join(QStringLiteral(" und ")) + QLatin1Char(' ') + how);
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

QString oneValue(db::Connection &c, const char *sql) {
    const db::ResultSet rs = c.query(sql);
    return rs.rows.empty() || rs.rows[0].empty() || !rs.rows[0][0] ? QString()
                                                                   : toQ(*rs.rows[0][0]).trimmed();
}

bool databaseSteps(Report &r, const Received &got, const std::optional<mask::MaskSource> &src,
                   const DiagnoseOptions &o) {
    db::Connection c;
    c.setHostName(got.host);
    c.setDatabase(got.path);
    c.setUser(got.user);
    c.setPassword(got.password);
    c.setConnectTimeout(o.attachSeconds);
    const QString where = toQ(c.connectionString()) + QStringLiteral(" als ") + toQ(got.user);

    QString step = QStringLiteral("Datenbank-Anmeldung");
    r.start();
    try {
        c.connect();
        r.ok(step,
             where + QStringLiteral(", Firebird ") +
                 oneValue(c,
                          "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE"));
    } catch (const std::exception &e) {
        r.fail(step, where + QStringLiteral(": ") + firebirdText(e));
        r.notRun(QStringLiteral("Verschl\u00fcsselung, Einsatzliste, Maske gegen PATIENTEN"));
        return false;
    }

    step = QStringLiteral("Verschl\u00fcsselung");
    r.start();
    try {
        const QString protocol =
            oneValue(c, "SELECT RDB$GET_CONTEXT('SYSTEM', 'NETWORK_PROTOCOL') FROM RDB$DATABASE");
        if (protocol.isEmpty()) {
            r.ok(step, QStringLiteral("keine Netzverbindung (eingebettete Datenbank)"));
        } else {
            const bool encrypted =
                oneValue(c,
                         "SELECT RDB$GET_CONTEXT('SYSTEM', 'WIRE_ENCRYPTED') FROM RDB$DATABASE") ==
                QLatin1StringView("TRUE");
            QString plugin;
            try { // Firebird 4 and later name the plugin
                plugin = oneValue(c, "SELECT MON$WIRE_CRYPT_PLUGIN FROM MON$ATTACHMENTS "
                                     "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
            } catch (const db::Error &) {
            }
            r.ok(step, protocol +
                           (encrypted ? QStringLiteral(", verschl\u00fcsselt")
                                      : QStringLiteral(", unverschl\u00fcsselt")) +
                           (plugin.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(plugin)));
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
        r.fail(step, firebirdText(e));
    }

    step = QStringLiteral("Maske gegen PATIENTEN");
    if (!src) {
        r.notRun(step);
    } else {
        r.start();
        try {
            std::vector<std::string> notes;
            int errors = 0, warnings = 0;
            for (const mask::Finding &f : checkdatabase(*src, mask::readtags(*src), c, notes))
                ++(f.severity == mask::Severity::Error ? errors : warnings);
            const QString what =
                QStringLiteral("%1 Fehler, %2 Warnungen").arg(errors).arg(warnings);
            if (errors)
                r.fail(step, what + QStringLiteral(" (--check-mask --database zeigt sie)"));
            else
                r.ok(step, what);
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
    const bool sent = srvlink::sendframe(&socket, srvlink::programAnnouncement) &&
                      srvlink::sendframe(&socket, srvlink::userAnnouncement);
    while (sent && socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
    }
    if (!sent || socket.bytesToWrite() > 0) {
        r.fail(step, QStringLiteral("nicht gesendet: ") + socket.errorString());
        return;
    }
    r.ok(step, QStringLiteral("KONFIG|PROGRAMM und KONFIG|USER gesendet, Verbindung getrennt"));
}

void localSteps(Report &r, const Locations &l) {
    if (state::onNetworkShare(l.dataDir)) {
        r.start();
        r.fail(QStringLiteral("Datenordner"),
               QStringLiteral("%1 liegt auf einem Netzlaufwerk; das Journal braucht eine lokale Platte "
                              "(XDG_DATA_HOME bzw. LOCALAPPDATA auf eine lokale Platte legen)")
                   .arg(native(l.dataDir)));
    }
    const QString file = state::Journal::fileIn(l.dataDir);
    int waiting = 0, aside = 0, notices = 0, draftsAside = 0;
    bool draft = false, noted = false;
    r.start();
    if (QFileInfo::exists(file)) {
        // Only looked at: the claims of a running client stay its own.
        state::JournalOptions o;
        o.takeOverClaims = false;
        state::Journal journal(file, o);
        if (const std::string failure = journal.openFailure(); !failure.empty()) {
            r.fail(QStringLiteral("Vorgemerkte Patienten"), eventlog::text(failure));
            return;
        }
        waiting = journal.waiting();
        aside = journal.setAsideCount();
        notices = journal.noticesOwed();
        draftsAside = journal.setAsideDrafts();
        try {
            draft = journal.draft().has_value();
            const std::optional<state::Patient> m = journal.maskPatient();
            noted = m && !m->row.empty();
        } catch (const std::exception &) {
        }
    }
    r.ok(QStringLiteral("Vorgemerkte Patienten"),
         QStringLiteral("%1 warten auf Speicherung, %2 beiseitegelegt, %3 Patientenmeldungen "
                        "warten auf den QAV-Server (%4)")
             .arg(waiting)
             .arg(aside)
             .arg(notices)
             .arg(native(file)));
    r.start();
    r.ok(QStringLiteral("Entwurf"),
         (draft ? QStringLiteral("1 Entwurf (wird beim Start wiederhergestellt)") : QStringLiteral("kein Entwurf")) +
             QStringLiteral(", %1 beiseitegelegt").arg(draftsAside) +
             (noted ? QStringLiteral(", 1 Speichern ohne Antwort der Datenbank") : QString()) +
             QStringLiteral(" (%1)").arg(native(file)));
}

} // namespace

int diagnosetool(const Locations &l, std::FILE *out, const DiagnoseOptions &o) {
    // Boxes of the window the checker builds are not shown; the tool says what it found.
    class QuietDialogs : public ui::Dialogs {
    public:
        QuietDialogs() : previous_(ui::installedDialogs()) { ui::setDialogs(this); }
        ~QuietDialogs() override { ui::setDialogs(previous_); }
        void error(const QString &) override {}
        void confirm(const QString &) override {}
        bool ask(const QString &, bool yesByDefault) override { return yesByDefault; }

    private:
        ui::Dialogs *previous_;
    } quiet;

    Report r(out);
    r.print(QStringLiteral("Verbindungstest %1 %2\n")
                .arg(QString::fromLatin1(programName), QString::fromLatin1(programVersion)));
    const std::optional<Server> srv = settingsStep(r, l);
    const std::optional<mask::MaskSource> src = maskStep(r, l);
    QTcpSocket socket;
    Received got;
    if (!srv)
        r.notRun(QStringLiteral("QAV-Server, Datenbank"));
    else if (!serverSteps(r, *srv, socket, got, o))
        r.notRun(QStringLiteral("Datenbank"));
    else if (databaseSteps(r, got, src, o))
        announceStep(r, socket);
    else
        r.notRun(QStringLiteral("QAV-Server Anmeldung"));
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
    localSteps(r, l);
    return r.finish();
}

} // namespace app
