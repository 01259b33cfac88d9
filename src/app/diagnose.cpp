#include "app/diagnose.h"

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

using ui::toQ;

// One line per step: status, step, what was found, the time it took; beneath
// it what the step lists, and for a failure what to check. As text the lines
// go out as the steps run (a slow step is seen waiting); as JSON all at the end.
class Report {
public:
    Report(std::FILE *out, bool json) : out_(out), json_(json) {}
    void start() { clock_.start(); }
    void ok(const QString &step, const QString &what) { line(true, step, what); }
    void fail(const QString &step, const QString &why, const QString &hint = {}) {
        line(false, step, why);
        if (!hint.isEmpty())
            this->hint(hint);
    }
    // A line beneath the last step.
    void detail(const QString &text, QJsonObject data = {}) {
        data.insert(QStringLiteral("text"), text);
        details_.append(data);
        if (!json_)
            print(QStringLiteral("       ") + text + QLatin1Char('\n'));
    }
    // What to check, beneath the last (failed) step.
    void hint(const QString &text) {
        if (!steps_.isEmpty()) {
            QJsonObject last = steps_.last().toObject();
            last.insert(QStringLiteral("hint"), text);
            steps_.replace(steps_.size() - 1, last);
        }
        if (!json_)
            print(QStringLiteral("       Hinweis: ") + text + QLatin1Char('\n'));
    }
    void notRun(const QString &step) { notRun_ << step; }
    void section(const char *name, const QJsonArray &items) { sections_.insert(QLatin1StringView(name), items); }
    void print(const QString &text) { printText(out_, text); }
    void header(const QString &text) {
        header_ = text;
        if (!json_)
            print(text + QLatin1Char('\n'));
    }
    int finish() {
        flushDetails();
        QString summary;
        if (failed_.isEmpty())
            summary = QStringLiteral("Ergebnis: alle %1 Schritte OK").arg(steps_.size());
        else
            summary =
                QStringLiteral("Ergebnis: FEHLER bei %1").arg(failed_.join(QStringLiteral(", ")));
        if (!notRun_.isEmpty())
            summary +=
                QStringLiteral("; nicht gepr\u00fcft: ") + notRun_.join(QStringLiteral(", "));
        if (json_) {
            QJsonObject o = sections_;
            o.insert(QStringLiteral("title"), header_);
            o.insert(QStringLiteral("steps"), steps_);
            o.insert(QStringLiteral("notChecked"), QJsonArray::fromStringList(notRun_));
            o.insert(QStringLiteral("ok"), failed_.isEmpty());
            o.insert(QStringLiteral("summary"), summary);
            print(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)));
        } else {
            print(summary + QLatin1Char('\n'));
        }
        return failed_.isEmpty() ? 0 : 1;
    }

private:
    void flushDetails() {
        if (steps_.isEmpty() || details_.isEmpty())
            return;
        QJsonObject last = steps_.last().toObject();
        last.insert(QStringLiteral("details"), details_);
        steps_.replace(steps_.size() - 1, last);
        details_ = {};
    }
    void line(bool good, const QString &step, const QString &what) {
        flushDetails();
        if (!good)
            failed_ << step;
        const qint64 ms = clock_.elapsed();
        steps_.append(QJsonObject{{QStringLiteral("step"), step},
                                  {QStringLiteral("ok"), good},
                                  {QStringLiteral("text"), what},
                                  {QStringLiteral("ms"), ms}});
        if (!json_)
            print(QStringLiteral("%1 %2: %3 (%4 ms)\n")
                      .arg(good ? QStringLiteral("OK    ") : QStringLiteral("FEHLER"), step, what)
                      .arg(ms));
    }
    std::FILE *out_;
    bool json_;
    QElapsedTimer clock_;
    QString header_;
    QJsonArray steps_, details_;
    QJsonObject sections_;
    QStringList failed_, notRun_;
};

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

struct Server {
    QString host = QStringLiteral("localhost");
    int port = 2200;
    std::uint8_t key = srvlink::defaultPasswordKey;
    std::string wireCrypt = "Enabled"; // [Database] WireCrypt, as the client attaches
};

QString whereFrom(const QString &file, int line) {
    return file.isEmpty() ? QStringLiteral("Standard")
                          : QStringLiteral("%1, Zeile %2").arg(native(file)).arg(line);
}

// The settings as the client reads them at start: the user's file, then the
// administrator's preset, then the built-in default. Every effective value is
// listed with where it came from; what the client does not read as written
// (unknown sections and keys, values out of range) fails the step.
std::optional<Server> settingsStep(Report &r, const Locations &l) {
    const QString step = QStringLiteral("Einstellungen");
    r.start();
    QStringList files{l.settingsFile};
    if (!l.presetSettingsFile.isEmpty())
        files << l.presetSettingsFile;
    for (const QString &f : files) {
        if (QFileInfo::exists(f) &&
            (!QFileInfo(f).isReadable() || QSettings(f, QSettings::IniFormat).status() != QSettings::NoError)) {
            r.fail(step, native(f) + QStringLiteral(" ist nicht lesbar"),
                   QStringLiteral("Rechte der Datei pr\u00fcfen: der Benutzer muss sie lesen d\u00fcrfen."));
            return std::nullopt;
        }
    }
    const std::vector<control::EffectiveSetting> effective =
        control::effectivesettings(l.settingsFile, l.presetSettingsFile);
    std::vector<control::SettingProblem> problems;
    for (const QString &f : files)
        for (control::SettingProblem &p : control::checksettings(f))
            problems.push_back(std::move(p));
    auto value = [&](std::string_view key) {
        for (const control::EffectiveSetting &e : effective)
            if (e.rule->section == "Server" && e.rule->key == key)
                return e;
        return control::EffectiveSetting{nullptr, {}, {}, 0};
    };
    Server srv;
    srv.host = value("Host").value;
    bool usable = true;
    if (const auto n = util::strtoint(ui::fromQ(value("Port").value)); n && *n >= 0 && *n <= 65535)
        srv.port = *n;
    else
        usable = false;
    if (const auto n = util::strtoint(ui::fromQ(value("PasswordKey").value)); n && *n >= 0 && *n <= 255)
        srv.key = std::uint8_t(*n);
    for (const control::EffectiveSetting &e : effective)
        if (e.rule->section == "Database" && e.rule->key == "WireCrypt")
            srv.wireCrypt = control::wirecryptvalue(ui::fromQ(e.value)).value_or("Enabled");

    QString where = native(l.settingsFile);
    if (!QFileInfo::exists(l.settingsFile))
        where += QStringLiteral(" (nicht vorhanden)");
    if (!l.presetSettingsFile.isEmpty())
        where += QStringLiteral(", Voreinstellungen ") + native(l.presetSettingsFile) +
                 (QFileInfo::exists(l.presetSettingsFile) ? QString() : QStringLiteral(" (nicht vorhanden)"));
    const QString server = QStringLiteral("; QAV-Server %1:%2").arg(srv.host, value("Port").value);
    if (problems.empty())
        r.ok(step, where + server);
    else
        r.fail(step, where + server + QStringLiteral("; %1 Eintr\u00e4ge werden nicht so gelesen, wie sie dastehen")
                                          .arg(problems.size()));
    QJsonArray settings, found;
    for (const control::EffectiveSetting &e : effective) {
        const QString name = QStringLiteral("[%1] %2").arg(toQ(std::string(e.rule->section)),
                                                           toQ(std::string(e.rule->key)));
        const QString shown = e.value.isEmpty() ? QStringLiteral("(leer)") : e.value;
        r.detail(QStringLiteral("%1 = %2 (%3)").arg(name, shown, whereFrom(e.source, e.line)));
        settings.append(QJsonObject{{QStringLiteral("section"), toQ(std::string(e.rule->section))},
                                    {QStringLiteral("key"), toQ(std::string(e.rule->key))},
                                    {QStringLiteral("value"), e.value},
                                    {QStringLiteral("file"), e.source.isEmpty() ? QJsonValue() : native(e.source)},
                                    {QStringLiteral("line"), e.source.isEmpty() ? QJsonValue() : e.line}});
    }
    for (const control::SettingProblem &p : problems) {
        r.detail(QStringLiteral("%1: %2").arg(whereFrom(p.file, p.line), QString::fromStdString(p.text)));
        found.append(QJsonObject{{QStringLiteral("file"), native(p.file)},
                                 {QStringLiteral("line"), p.line},
                                 {QStringLiteral("message"), QString::fromStdString(p.text)}});
    }
    r.section("settings", settings);
    r.section("settingProblems", found);
    if (!problems.empty())
        r.hint(QStringLiteral("Die genannten Zeilen berichtigen (Schreibweise, Abschnitt, Wertebereich); "
                              "die Tabelle aller Einstellungen steht in der Referenz (mask-reference.md, unter Linux auch man 5 maske.txt)."));
    if (!usable)
        return std::nullopt; // without a port the server cannot be tried
    return srv;
}

// Each finding beneath its step, as --check-mask prints it (without the file's name).
void listFindings(Report &r, const QString &file, const mask::MaskSource &src, std::vector<mask::Finding> findings,
                  const char *section) {
    std::stable_sort(findings.begin(), findings.end(),
                     [](const mask::Finding &a, const mask::Finding &b) { return a.offset < b.offset; });
    QJsonArray all;
    for (const mask::Finding &f : findings) {
        std::string text = mask::formatfindings(src, {}, {f});
        text.erase(text.rfind('\n', text.size() - 2) + 1); // the count line
        const QString line = QFileInfo(file).fileName() + toQ(text).trimmed(); // "maske.txt:LINE:COLUMN: ..."
        const auto [l, c] = src.lineColumn(f.offset);
        r.detail(line);
        all.append(QJsonObject{{QStringLiteral("line"), l},
                               {QStringLiteral("column"), c},
                               {QStringLiteral("severity"), f.severity == mask::Severity::Error
                                                                ? QStringLiteral("error")
                                                                : QStringLiteral("warning")},
                               {QStringLiteral("message"), toQ(f.text)}});
    }
    r.section(section, all);
}

std::optional<mask::MaskSource> maskStep(Report &r, const Locations &l) {
    const QString step = QStringLiteral("Maske");
    r.start();
    QFile file(l.maskFile);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (file.error() != QFileDevice::NoError) {
        r.fail(step, native(l.maskFile) + QStringLiteral(" kann nicht ge\u00f6ffnet werden"),
               QStringLiteral("Die Maske muss neben dem Programm liegen (bzw. im Ordner der Voreinstellungen) "
                              "und f\u00fcr den Benutzer lesbar sein."));
        return std::nullopt;
    }
    mask::MaskSource src(bytes.toStdString());
    int errors = 0, warnings = 0;
    const std::vector<mask::Finding> findings = checkmaskonwindow(src);
    for (const mask::Finding &f : findings)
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
    listFindings(r, l.maskFile, src, findings, "maskFindings");
    if (errors)
        r.hint(QStringLiteral("Die Fehler in der Maske berichtigen; --preview-mask zeigt, wie sie aussieht."));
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

QString oneValue(db::Connection &c, const char *sql) {
    const db::ResultSet rs = c.query(sql);
    return rs.rows.empty() || rs.rows[0].empty() || !rs.rows[0][0] ? QString()
                                                                   : toQ(*rs.rows[0][0]).trimmed();
}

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
    const bool sent = srvlink::sendframe(&socket, srvlink::programAnnouncement) &&
                      srvlink::sendframe(&socket, srvlink::userAnnouncement);
    while (sent && socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
    }
    if (!sent || socket.bytesToWrite() > 0) {
        r.fail(step, QStringLiteral("nicht gesendet: ") + socket.errorString(),
               QStringLiteral("Der QAV-Server hat die Verbindung beendet: sein Protokoll pr\u00fcfen."));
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
    std::vector<state::Salvage> damaged;
    r.start();
    if (QFileInfo::exists(file)) {
        // Only looked at: the claims of a running client stay its own.
        state::Journal journal(file);
        if (const std::string failure = journal.openFailure(); !failure.empty()) {
            r.fail(QStringLiteral("Vorgemerkte Patienten"), eventlog::text(failure));
            return;
        }
        waiting = journal.waiting();
        aside = journal.setAsideCount();
        notices = journal.noticesOwed();
        draftsAside = journal.setAsideDrafts();
        if (std::min({waiting, aside, notices, draftsAside}) == state::Journal::unknown) {
            r.fail(QStringLiteral("Vorgemerkte Patienten"),
                   eventlog::text(util::format(util::msg::journalCannotOpen, ui::fromQ(native(file)),
                                               util::msg::journalUnreadable)));
            return;
        }
        try {
            draft = journal.draft().has_value();
            const std::optional<state::Patient> m = journal.maskPatient();
            noted = m && !m->row.empty();
            damaged = journal.salvaged();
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
    // A damaged journal set aside while it is still there: the patients that
    // did not come over may be in it.
    for (const state::Salvage &s : damaged) {
        const QString path = QFileInfo(file).dir().filePath(ui::toQ(s.file));
        if (!QFileInfo::exists(path))
            continue;
        r.start();
        r.fail(QStringLiteral("Besch\u00e4digtes Journal"),
               ui::toQ(util::format(util::msg::journalSalvagedLine, ui::fromQ(native(path)), std::to_string(s.patients),
                                    std::to_string(s.notices), std::to_string(s.aside),
                                    std::to_string(s.unreadable))),
               QStringLiteral("Darin k\u00f6nnen vorgemerkte Patienten stehen, die nicht \u00fcbernommen wurden: "
                              "rozuzerodavazavo --journal zeigt, was \u00fcbernommen wurde; die Datei aufbewahren "
                              "und pr\u00fcfen, bevor sie gel\u00f6scht wird"));
    }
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

    Report r(out, o.json);
    r.header(QStringLiteral("Verbindungstest %1 %2")
                 .arg(QString::fromLatin1(programName), QString::fromLatin1(programVersion)));
    const std::optional<Server> srv = settingsStep(r, l);
    const std::optional<mask::MaskSource> src = maskStep(r, l);
    QTcpSocket socket;
    Received got;
    if (!srv)
        r.notRun(QStringLiteral("QAV-Server, Datenbank"));
    else if (!serverSteps(r, *srv, socket, got, o))
        r.notRun(QStringLiteral("Datenbank"));
    else if (databaseSteps(r, got, l.maskFile, src, o, srv->wireCrypt))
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
