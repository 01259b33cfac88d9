/*
 * Turns what happens in the client into German log lines and streams them to the logging
 * categories. The std::string arguments, save the one of settingsProblem(), are read as
 * Windows-1252 and converted by text(). Message box texts and caught exceptions first pass through
 * db::bare. Nothing is kept between calls, so a duration needs a start time that the caller took
 * from clock() beforehand.
 */
#include "log/events.h"

#include "db/redact.h"
#include "log/categories.h"
#include "util/cp1252.h"

#include <QDir>
#include <QFileInfo>

namespace eventlog {

namespace {
std::string toCp1252(const QString &text) {
    return util::utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())));
}

QString where(const std::string &host, int port) {
    return text(host) + QLatin1Char(':') + QString::number(port);
}

QString since(std::int64_t startedMs) {
    return QString::number(clock() - startedMs) + QStringLiteral(" ms");
}

QString orUnknown(const std::string &s) {
    return s.empty() ? QStringLiteral("-") : text(s);
}

// The kind of a server message: its first two fields, short and printable.
QString kindOf(const std::vector<std::string> &fields) {
    // One byte is one character here, so the cut at 24 bytes splits none, and the result has at
    // most 24 + 1 + 24 = 49 characters. A single field gives no bar, no field an empty text.
    QString kind;
    for (std::size_t i = 0; i < fields.size() && i < 2; ++i)
        kind +=
            (i ? QStringLiteral("|") : QString()) + text(std::string_view(fields[i]).substr(0, 24));
    for (QChar &c : kind)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    return kind;
}
} // namespace

QString text(std::string_view cp1252) {
    QString out;
    out.reserve(qsizetype(cp1252.size()));
    // Plain char may be signed: without the cast to unsigned, 0xE4 (ä) would reach the conversion
    // as -28.
    for (char c : cp1252)
        out.append(QChar(char16_t(util::cp1252ToUnicode(static_cast<unsigned char>(c)))));
    return out;
}

// db::bare works on Windows-1252, so the text goes there and back; only characters which that code
// page has can come through unchanged.
QString bare(const QString &t) {
    return text(db::bare(toCp1252(t)));
}

// Rethrowing is how the type behind an exception_ptr is found out. The pointer must not be null:
// rethrowing a null one is undefined.
QString failure(std::exception_ptr why) {
    try {
        std::rethrow_exception(why);
    } catch (const db::Error &e) {
        // Handlers are tried in order, so db::Error stands before the general one; only here can
        // attachmentLost() be asked for the prefix.
        return (e.attachmentLost() ? QStringLiteral("Datenbank nicht erreichbar: ") : QString()) +
               text(db::bare(e.what()));
    } catch (const std::exception &e) {
        return text(db::bare(e.what()));
    } catch (...) {
        return QStringLiteral("unbekannter Fehler");
    }
}

// since() subtracts from this same clock, so the startedMs of saved() and saveFailed() has to be a
// reading taken here.
std::int64_t clock() {
    return db::Pulse::nowMs();
}

void started(const QString &version, const QString &maskFile, const QString &maskFingerprint,
             const QString &settingsFile, const QString &presetFile, const QString &logFile) {
    QString settings = QDir::toNativeSeparators(settingsFile);
    if (!presetFile.isEmpty())
        settings +=
            QStringLiteral(" (Voreinstellungen %1)").arg(QDir::toNativeSeparators(presetFile));
    // noquote() keeps QDebug from quoting and escaping each QString, which would double the
    // backslashes of Windows paths; blanks between the pieces are still added.
    qCInfo(lcApp).noquote() << "Start: Version" << version << "| Einstellungen" << settings
                            << "| Protokoll"
                            << (logFile.isEmpty() ? QStringLiteral("-")
                                                  : QDir::toNativeSeparators(logFile));
    qCInfo(lcMask).noquote() << "Maske" << QDir::toNativeSeparators(maskFile) << "| Fingerabdruck"
                             << (maskFingerprint.isEmpty() ? QStringLiteral("- (nicht lesbar)")
                                                           : maskFingerprint);
}

void ending() {
    qCInfo(lcApp) << "Ende";
}

void linkConnected(const std::string &host, int port) {
    qCInfo(lcLink).noquote() << "Verbunden mit dem QAV-Server" << where(host, port);
}

void linkEnded(const std::string &host, int port) {
    qCInfo(lcLink).noquote() << "Verbindung zum QAV-Server" << where(host, port) << "beendet";
}

// wasConnected chooses both halves of the wording: a link that broke, or an attempt that failed.
// QDebug reads the plain literals as UTF-8.
void linkFailed(const std::string &host, int port, const QString &socketError, bool wasConnected) {
    qCInfo(lcLink).noquote() << (wasConnected ? "Verbindung zum QAV-Server"
                                              : "Verbindungsaufbau zum QAV-Server")
                             << where(host, port)
                             << (wasConnected ? "gest\u00f6rt:" : "gescheitert:") << socketError;
}

void received(const std::vector<std::string> &fields, const std::string &linkHost) {
    if (!lcLink().isInfoEnabled())
        return;
    const QString kind = kindOf(fields);
    const std::size_t n = fields.size();
    // More than three fields means that fields[3] exists; a shorter message is logged by its kind
    // alone. Four fields (KONFIG, DBPATH, host, path) show fields[2] as the host, exactly five
    // show linkHost instead. For DBACCOUNT only the user is written, and the fields behind it stay
    // out of the log.
    if (kind == QLatin1StringView("KONFIG|DBPATH") && n > 3)
        qCInfo(lcLink).noquote() << "Empfangen: KONFIG|DBPATH, Host"
                                 << orUnknown(n == 5 ? linkHost : fields[2]) << "Pfad"
                                 << text(fields[3]);
    else if (kind == QLatin1StringView("KONFIG|DBACCOUNT") && n > 3)
        qCInfo(lcLink).noquote() << "Empfangen: KONFIG|DBACCOUNT, Benutzer" << text(fields[2]);
    else
        qCInfo(lcLink).noquote() << "Empfangen:" << kind;
}

void announced() {
    qCInfo(lcLink) << "Datenbank offen: KONFIG|PROGRAMM und KONFIG|USER gesendet";
}

void attached(const db::Connection &c, const db::AttachEvent &e) {
    // arg() with three arguments fills the places in one pass, so a %2 inside a path or user name
    // is not replaced in turn.
    const QString target = QStringLiteral("Host %1, Pfad %2, Benutzer %3")
                               .arg(orUnknown(c.hostName()), text(c.database()), text(c.user()));
    const QString ms = QString::number(e.ms) + QStringLiteral(" ms");
    if (!e.failure) {
        qCInfo(lcDb).noquote() << (e.again ? "Erneut angemeldet (die Anmeldung war verloren):"
                                           : "Angemeldet:")
                               << target << "| Anmeldung" << text(c.attachment().id) << "|" << ms;
        return;
    }
    // The cast gives null for a failure of another type, which is then logged with code 0.
    const auto *dbError = dynamic_cast<const db::Error *>(e.failure);
    qCWarning(lcDb).noquote() << (e.again ? "Erneute Anmeldung gescheitert:"
                                          : "Anmeldung gescheitert:")
                              << target << "| Firebird-Code" << (dbError ? dbError->code() : 0)
                              << "|" << ms << "|" << text(db::bare(e.failure->what()));
}

void saved(const std::string &number, const std::string &rowId, std::int64_t startedMs) {
    qCInfo(lcSave).noquote() << "Gespeichert: Einsatz" << text(number) << "| Zeile" << text(rowId)
                             << "|" << since(startedMs);
}

// A pendingRowId stands for a commit that got no answer, so the row may or may not be in the
// database; the logged id lets someone look it up.
void saveFailed(const std::string &number, const std::string &pendingRowId, std::int64_t startedMs,
                std::exception_ptr why) {
    qCWarning(lcSave).noquote() << "Nicht gespeichert: Einsatz" << text(number) << "| Zeile"
                                << (pendingRowId.empty()
                                        ? QStringLiteral("keine")
                                        : text(pendingRowId) +
                                              QStringLiteral(" (Commit ohne Antwort)"))
                                << "|" << since(startedMs) << "|" << failure(why);
}

void saveUnanswered(int seconds) {
    qCWarning(lcSave).noquote() << "Speichern aufgegeben: die Datenbank antwortet seit" << seconds
                                << "s nicht";
}

void listFailed(std::exception_ptr why) {
    qCWarning(lcList).noquote() << "Einsatzliste nicht gelesen:" << failure(why);
}

// Logged under lcDb, not lcMask, so a rule that silences the mask category leaves this warning in
// place.
void maskMismatch(const std::string &what) {
    qCWarning(lcDb).noquote() << "Maske passt nicht zur Datenbank:" << text(what);
}

void patientsListed(const std::string &number, int rows) {
    qCInfo(lcList).noquote() << "Patientenliste gelesen: Einsatz" << text(number) << "|" << rows << "Patienten";
}

void listUnanswered(int seconds) {
    qCWarning(lcList).noquote() << "Einsatzliste: die Datenbank antwortet seit" << seconds
                                << "s nicht";
}

// Here the std::string is UTF-8: through text() the two bytes of an ä (0xC3 0xA4) would come out
// as "Ã¤".
void settingsProblem(const QString &file, int line, const std::string &what) {
    qCWarning(lcApp).noquote() << "Einstellungen" << QDir::toNativeSeparators(file) + QLatin1Char(':') + QString::number(line)
                               << "|" << QString::fromStdString(what);
}

void journalOpened(const QString &file, int waiting, int noticesOwed, int setAside) {
    qCInfo(lcJournal).noquote() << "Journal" << QDir::toNativeSeparators(file) << "|" << waiting
                                << "warten auf Speicherung |" << noticesOwed << "Meldungen offen |" << setAside
                                << "beiseitegelegt";
}

void journalFailed(const char *what, const std::string &why) {
    qCWarning(lcJournal).noquote() << "Journal:" << text(what) << "nicht geschrieben:" << text(why);
}

void journalDamaged(const QString &setAsideAs) {
    qCWarning(lcJournal).noquote() << "Journal besch\u00e4digt, beiseitegelegt als"
                                   << QDir::toNativeSeparators(setAsideAs) << "| ein neues begonnen";
}

// Where journalDamaged() reports a new journal begun, this counts what was taken over from the
// damaged file and what was unreadable.
void journalSalvaged(const QString &from, int patients, int notices, int aside, int unreadable) {
    qCWarning(lcJournal).noquote() << "Journal besch\u00e4digt:" << QDir::toNativeSeparators(from)
                                   << "| \u00fcbernommen:" << patients << "Patienten," << notices
                                   << "Patientenmeldungen," << aside << "beiseitegelegt |" << unreadable
                                   << "nicht lesbar | bitte die IT verst\u00e4ndigen";
}

void journalOwedWritten(int left) {
    qCInfo(lcJournal).noquote() << "Journal: ausstehender Schritt nachgetragen |" << left << "offen";
}

void journalOwedLost(int count) {
    qCWarning(lcJournal).noquote() << "Journal:" << count
                                   << "ausstehende Schritte beim Beenden nicht geschrieben";
}

// The patient number also stands in the lines of storedKept() and setAside(), so a search for "Nr.
// 7 |" follows one patient through all three. An empty rowId shows as a dash.
void kept(std::int64_t patient, const std::string &number, const std::string &rowId) {
    qCInfo(lcJournal).noquote() << "Vorgemerkt: Nr." << patient << "| Einsatz" << text(number) << "| Zeile"
                                << orUnknown(rowId);
}

void storedKept(std::int64_t patient, const std::string &number, const std::string &rowId) {
    qCInfo(lcJournal).noquote() << "Nachgespeichert: Nr." << patient << "| Einsatz" << text(number) << "| Zeile"
                                << orUnknown(rowId);
}

void setAside(std::int64_t patient, const std::string &number, const std::string &rowId) {
    qCWarning(lcJournal).noquote() << "Beiseitegelegt: Nr." << patient << "| Einsatz" << orUnknown(number)
                                   << "| Zeile" << orUnknown(rowId);
}

// A patient of 0 leaves the bracket with the number out. The text in as is read as Latin-1, so
// UTF-8 umlauts in it would be garbled.
void imported(const QString &file, const char *as, std::int64_t patient) {
    qCInfo(lcJournal).noquote() << "\u00dcbernommen aus Version 1.1.0:" << QDir::toNativeSeparators(file) << "als"
                                << QString::fromLatin1(as)
                                << (patient ? QStringLiteral("(Nr. %1)").arg(patient) : QString());
}

void importFailed(const QString &file, const QString &why) {
    qCWarning(lcJournal).noquote() << "Nicht \u00fcbernommen:" << QDir::toNativeSeparators(file) << "|" << why;
}

void draftRestored(const std::string &savedAt, int fields) {
    qCInfo(lcDraft).noquote() << "Entwurf wiederhergestellt: vom" << text(savedAt) << "|" << fields << "Felder";
}

void draftSetAside(std::int64_t draft) {
    qCWarning(lcDraft).noquote() << "Entwurf einer anderen Maske beiseitegelegt: Nr." << draft;
}

// Debug lies below the QtInfoMsg threshold of lcDraft, so this line and that of draftRemoved()
// appear only once a rule enables them.
void draftWritten(int fields) {
    qCDebug(lcDraft) << "Entwurf geschrieben:" << fields << "Felder";
}

void draftRemoved() {
    qCDebug(lcDraft) << "Entwurf entfernt";
}

void box(const char *kind, const QString &t, std::optional<bool> answer) {
    if (!lcUi().isInfoEnabled())
        return;
    QString line = QString::fromUtf8(kind) + QStringLiteral(": ") + bare(t);
    // Tests whether there was an answer at all, not whether it was yes: an optional holding false
    // still logs "Nein", an empty one adds nothing.
    if (answer)
        line += *answer ? QStringLiteral(" | Antwort: Ja") : QStringLiteral(" | Antwort: Nein");
    qCInfo(lcUi).noquote() << line;
}

} // namespace eventlog
