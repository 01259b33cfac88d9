/*
 * Holds the German and English texts of the program as constants, with each letter outside ASCII
 * written as a hex escape so that the source itself stays ASCII. util::format() fills the
 * placeholders strictly in order, so their number and sequence are a contract with the callers:
 * reordering a sentence means reordering the arguments too. Some constants are whole messages;
 * others are clauses without a capital or full stop, shaped to be put into another text after a
 * colon or inside parentheses.
 */
#pragma once
// The platform's failure texts and the program's fixed texts, Windows-1252 encoded.
// Placeholders: %s for text, %d for numbers (passed as text).

namespace util::msg {

// The name is also spelt out inside instanceNotAnswering and, in lower case, in the command lines
// of the set-aside messages; a change here does not reach those.
inline constexpr char appTitle[] = "Rozuzerodavazavo";
inline constexpr char invalidInteger[] = "'%s' ist kein g\xFCltiger Integerwert";
// The database link and [Database] WireCrypt disagree with the server (%s: Firebird's message).
inline constexpr char wireCryptNotOffered[] =
    "Keine Anmeldung an der Datenbank: [Database] WireCrypt=Required verlangt eine verschl\xFCsselte Verbindung, "
    "der Datenbankserver verschl\xFCsselt aber nicht. Am Server WireCrypt = Enabled oder Required in firebird.conf "
    "setzen; ein Firebird-Server 2.1 (oder \xE4lter) kann gar nicht verschl\xFCsseln und muss ersetzt werden. (%s)";
// The mirror case of the text above: here the server insists on encryption and the setting forbids
// it. Both end in ")", which sorts before ".", so errorText() adds no full stop, whereas a text
// that ends in a letter gets one.
inline constexpr char wireCryptDemanded[] =
    "Keine Anmeldung an der Datenbank: der Datenbankserver verlangt eine verschl\xFCsselte Verbindung, "
    "[Database] WireCrypt=Disabled verbietet sie. WireCrypt=Enabled oder Required setzen. (%s)";
// Below a refused name's message at start: where the tag stands.
inline constexpr char maskRefusedAt[] = "Maskendatei %s, Zeile %s";
// The literal is split because a hex escape takes in every hex digit that follows it: unsplit, the
// two f would belong to the number, which then no longer fits a char. The same split is needed
// wherever a, b, c, d, e, f or a digit comes after an escape; the compiler joins the parts again.
inline constexpr char cannotOpenFile[] = "Datei %s kann nicht ge\xF6" "ffnet werden";
inline constexpr char cannotWriteFile[] = "In %s kann nicht geschrieben werden";
inline constexpr char socketActive[] =
    "Wert kann nicht ge\xE4ndert werden, w\xE4hrend der Socket aktiv ist";
inline constexpr char portOutOfRange[] =
    "Der Port %s liegt au\xDF" "erhalb des g\xFCltigen Bereichs von 0 bis 65535";
inline constexpr char invalidComponentName[] = "''%s'' ist kein g\xFCltiger Komponentenname";
inline constexpr char duplicateComponent[] = "Komponente mit der Bezeichnung %s existiert bereits";
inline constexpr char asyncSocketError[] = "Asynchroner Socket-Fehler %d";
// Order of the arguments: the system's text, its code, then the name of the call that failed.
inline constexpr char winSocketError[] = "Windows-Socket-Fehler: %s (%d), auf API '%s'";
inline constexpr char libraryNotFound[] = "None of the dynamic libraries can be found: %s";
inline constexpr char sqlError[] = "SQL Error: %s. Error Code: %d. %s";
// The leading blank and the closing "; " let this piece be joined to other text, such as sqlError,
// without further separators.
inline constexpr char sqlText[] = " The SQL: %s; ";
inline constexpr char closedDataset[] = "%s: Operation bei geschlossener Datenmenge nicht ausf\xFChrbar";
inline constexpr char fieldNotFound[] = "%s: Das Feld '%s' wurde nicht gefunden";
inline constexpr char listIndex[] = "Listenindex \xFC" "berschreitet das Maximum (%d)";
inline constexpr char patientSaved[] = "Patientendaten gespeichert!";
inline constexpr char unknownError[] = "Unbekannter Fehler";

// Beyond the platform's texts: recovery after faults.
inline constexpr char draftRestored[] = "Eingaben vom %s wiederhergestellt";
inline constexpr char draftSetAside[] = "Eingaben einer anderen Maske in %s";
// No split is needed after this escape, since "l" is not a hex digit.
inline constexpr char noticeDropped[] = "\xC4lteste Meldung verworfen (%d warten)";
inline constexpr char reconnectIn[] = "Verbindungsversuch in %d s";
inline constexpr char outboxQuestion[] =
    "Die Datenbank ist nicht erreichbar. Patient lokal vormerken und automatisch speichern, "
    "sobald sie wieder erreichbar ist?";
inline constexpr char outboxWaiting[] = "%d Patienten warten auf Speicherung";
inline constexpr char outboxWaitingShort[] = "%d warten";
// The one closing question here that announces a loss: the journal file is gone and cannot be made
// anew, so what it held ends with the program. The other closing questions say that the waiting
// work is kept.
inline constexpr char strandedOnClose[] =
    "Das Journal %s wurde gel\xF6scht und kann nicht neu angelegt werden. Was es h\xE4lt (vorgemerkte "
    "Patienten, Patientenmeldungen, die Eingaben), geht beim Beenden verloren. Bitte den Datenordner "
    "wiederherstellen oder die IT verst\xE4ndigen. Trotzdem beenden?";
// Gives no number, because an unreadable journal cannot tell how many patients or notices wait.
// outboxOnClose and noticesOnClose are the forms for a known count.
inline constexpr char unknownOnClose[] =
    "Das Journal %s kann nicht gelesen werden: ob noch Patienten auf die Speicherung oder Meldungen auf den "
    "QAV-Server warten, steht nicht fest. Was es h\xE4lt, bleibt darin. Bitte die IT verst\xE4ndigen. Beenden?";
inline constexpr char outboxOnClose[] =
    "%d Patienten sind noch nicht in der Datenbank gespeichert. Sie bleiben vorgemerkt und "
    "werden beim n\xE4" "chsten Start gespeichert. Beenden?";


// One working window per user.
inline constexpr char instanceNotAnswering[] =
    "Rozuzerodavazavo l\xE4uft bereits, antwortet aber nicht \x96 vielleicht ist das Programm blockiert. "
    "Von ihm wird nichts \xFC" "bernommen. Erneut versuchen? (\x84Nein\x93 beendet diesen Start.)";
inline constexpr char instanceBroughtForward[] = "Ein weiterer Start hat dieses Fenster nach vorn geholt";

// What is stored is what the clerk chose and sees.
inline constexpr char notAColumnName[] = "'%s' ist kein g\xFCltiger Spaltenname";
// The long form of notAColumnName for a field of the mask: first the field, then the column name
// it is bound to. It also tells the user that nothing was stored.
inline constexpr char fieldNotAColumn[] =
    "Das Feld %s ist an '%s' gebunden, das ist kein g\xFCltiger Spaltenname. Es wurde nichts gespeichert";
// Filled by the assignment writers with the column and the reason from unstorable(), so the reason
// has to read on after the colon.
inline constexpr char valueNotStorable[] = "Der Wert f\xFCr %s kann nicht gespeichert werden: %s";
inline constexpr char fieldNotStorable[] =
    "Das Feld %s kann so nicht gespeichert werden: %s. Es wurde nichts gespeichert";
// A clause for the end of valueNotStorable; "er" refers back to "Der Wert" there, so a changed
// subject in that text must be matched here.
inline constexpr char holdsNul[] = "er enth\xE4lt ein Nullzeichen";
// The actual length comes first, then the limit: a value of 70000 bytes gives "er ist 70000
// Zeichen lang" and 65535 as the most possible. Bytes can be called characters here because
// Windows-1252 uses one byte for each.
inline constexpr char tooLongToStore[] = "er ist %d Zeichen lang, h\xF6" "chstens %d sind m\xF6glich";
inline constexpr char chooseDeployment[] =
    "Bitte zuerst einen Einsatz in der Liste ausw\xE4hlen. Es wurde nichts gespeichert";
inline constexpr char deploymentGone[] = "Einsatz %s nicht mehr aktiv \x96 bitte neu w\xE4hlen";
inline constexpr char deploymentChosen[] = "Einsatz: %s %s";
inline constexpr char deploymentChosenShort[] = "Einsatz: %s";
inline constexpr char fillRequired[] = "Bitte f\xFCllen Sie %s aus";
// \x84 and \x93 are the German opening and closing quotation marks in Windows-1252, \x96 is the
// dash and \x85 the ellipsis. In another encoding these bytes mean something else.
inline constexpr char characterRefused[] = "\x84%s\x93 kann nicht gespeichert werden";

// The window never waits on the network.
inline constexpr char saving[] = "Speichere \x85";
inline constexpr char databaseSilent[] = "Die Datenbank antwortet nicht (seit %d s)";
// Same wording as databaseSilent but a constant of its own, so a change to one leaves the other as
// it is.
inline constexpr char listNotAnswering[] = "Die Datenbank antwortet nicht (seit %d s)";

// Exactly once, in the right database.
inline constexpr char otherDatabase[] = "Der Datensatz geh\xF6rt zu einer anderen Datenbank (%s)";
// The reason goes first and the name of the kept file last. The reason stands between a colon and
// a full stop, so it needs neither a capital nor a full stop of its own; recordUnreadable has that
// shape.
inline constexpr char recordSetAside[] =
    "Ein vorgemerkter Patient kann nicht gespeichert werden: %s. Die Datei wurde zur Pr\xFC"
    "fung durch den Administrator aufbewahrt als %s";
// Differs from recordSetAside in the outcome: the record could not be renamed and stays queued, so
// the administrator has nothing to examine.
inline constexpr char recordNotClaimed[] =
    "Ein vorgemerkter Patient kann nicht zum Speichern \xFC" "bernommen werden: %s l\xE4sst sich nicht umbenennen. "
    "Er bleibt vorgemerkt";
// Neither a success nor a failure: while the server still holds the earlier connection, the result
// of that attempt is open, and calling the patient unsaved could lead to a second row.
inline constexpr char earlierTryOpen[] =
    "Die Datenbank hat die Verbindung eines fr\xFC" "heren Speicherversuchs noch nicht beendet; ob dieser "
    "Patient schon gespeichert ist, steht noch nicht fest";
inline constexpr char recordUnreadable[] = "die Datei ist kein vollst\xE4ndiger vorgemerkter Patient";
inline constexpr char recordUnknownColumn[] = "Einsatz %s, die Spalte %s kommt in der Maske nicht vor";
inline constexpr char recordRefused[] = "Einsatz %s: %s";
inline constexpr char recordOtherDatabase[] = "Einsatz %s, er geh\xF6rt zu einer anderen Datenbank (%s)";
// Takes no argument. It concerns the patient still in the mask whose save has no answer yet, not
// the queued ones that outboxOnClose counts.
inline constexpr char pendingOnClose[] =
    "Ob der Patient in der Maske schon gespeichert ist, steht noch nicht fest (die Antwort der Datenbank "
    "fehlt). Er bleibt in der Maske, bis das gekl\xE4rt ist, und wird genau einmal gespeichert. Beenden?";
inline constexpr char noticesOnClose[] =
    "%d Patientenmeldungen an den QAV-Server sind noch nicht gesendet. Sie bleiben vorgemerkt und "
    "werden nach dem n\xE4" "chsten Start gesendet. Beenden?";

// The mask against the database's columns, when the connection opens.
inline constexpr char fieldColumnMissing[] = "Feld \x84%s\x93: die Spalte %s fehlt in PATIENTEN";
inline constexpr char fieldColumnNotText[] = "Feld \x84%s\x93: die Spalte %s nimmt keinen Text (%s)";
// Four arguments, the lengths passed as text like the names: field, characters the mask allows,
// column, characters the column holds. With 40 and 30 the mask would accept ten characters more
// than fit.
inline constexpr char fieldColumnTooShort[] = "Feld \x84%s\x93 erlaubt %s Zeichen, die Spalte %s fasst %s";
// The line breaks around the placeholder put the findings on lines of their own, so several can be
// passed as one text joined by line breaks, without one at the end.
inline constexpr char maskAgainstDatabase[] = "Die Maske passt nicht zur Datenbank:\n%s\nDas Speichern wird scheitern. "
                                              "Bitte die IT verst\xE4ndigen";

// Corrections of a stored patient.
inline constexpr char correctionRowGone[] = "Die Zeile %s ist nicht mehr in der Datenbank: die Korrektur wurde nicht "
                                            "gespeichert.";
// Unlike correctionRowGone, the row still exists here, but another station changed it first;
// storing the correction would overwrite that change.
inline constexpr char correctionRowChanged[] = "Die Zeile %s wurde inzwischen an einer anderen Station ge\xE4ndert: die "
                                               "Korrektur wurde nicht gespeichert.";
inline constexpr char correctionShown[] = "Korrektur: Patient ID %s (%s)";
inline constexpr char correctionNotJournaled[] = "Die Korrektur kann nicht vermerkt werden: %s. %s";
// One line per field, in the order field, value as first read, value now in the row, value the
// user typed. The closing line break lets several such lines be joined directly.
inline constexpr char correctionFieldChanged[] = "%s: war \"%s\", jetzt \"%s\", Ihre Eingabe \"%s\"\n";
// The first placeholder takes the message, the second the list of changed fields. If that list
// ends in a line break, as correctionFieldChanged does, the break written here leaves a blank line
// before the question.
inline constexpr char correctionReload[] = "%s\n\n%s\nDie Zeile neu laden? Ihre \xC4nderungen bleiben in der Maske und "
                                           "werden mit dem n\xE4" "chsten Speichern angewendet.";
inline constexpr char correctionReloaded[] = "Zeile neu geladen: bitte pr\xFC" "fen und speichern";
inline constexpr char correctionReplacesMask[] = "Die Eingaben in der Maske werden verworfen. Den Patienten zur Korrektur "
                                                 "\xF6" "ffnen?";
inline constexpr char correctionNotFound[] = "Der Patient mit der ID %s ist nicht mehr in der Datenbank";
// The text in parentheses matters to the user: such a field keeps its stored value as long as it
// is not edited, although the mask shows it differently.
inline constexpr char correctionUnshowable[] = "Nicht so darstellbar, wie gespeichert (bleibt unver\xE4ndert, wenn Sie "
                                               "das Feld nicht \xE4ndern): %s";

// A new patient whose unique value the deployment has already.
inline constexpr char duplicateFound[] = "%s %s ist in diesem Einsatz bereits erfasst";
// Asks where duplicateFound only states: the same two leading arguments, the name and the value of
// the unique field, then a detail in parentheses.
inline constexpr char duplicateQuestion[] = "Ein Patient mit %s %s ist in diesem Einsatz bereits erfasst (%s). "
                                            "Trotzdem speichern?";
// In a button label the & makes the next letter the keyboard shortcut, here V; it is not shown as
// a character.
inline constexpr char duplicateOpen[] = "&Vorhandenen \xF6" "ffnen";
inline constexpr char duplicateMark[] = "doppelt";
inline constexpr char duplicateColumn[] = "Hinweis";

// The deployment's patients.
inline constexpr char patientListTitle[] = "Patienten im Einsatz";
inline constexpr char patientListTitleOf[] = "Patienten im Einsatz %s";
inline constexpr char patientFilterHint[] = "Suchen: Name, Nummer \x85";
inline constexpr char patientFilterName[] = "Patienten suchen";
inline constexpr char patientTableName[] = "Patienten im Einsatz";
inline constexpr char patientStateName[] = "Stand der Liste";
inline constexpr char patientListReading[] = "Lese die Patienten des Einsatzes \x85";
inline constexpr char patientsInDeployment[] = "%d Patienten im Einsatz";
// The number shown comes first, the total second: 3 and 120 give "3 von 120 Patienten im Einsatz".
inline constexpr char patientsShownOf[] = "%d von %d Patienten im Einsatz";
// The first argument is a message without its own full stop, because one follows it here. With
// databaseSilent for 12 seconds it reads "Die Datenbank antwortet nicht (seit 12 s). Die Liste
// zeigt den Stand von", then the time.
inline constexpr char patientListStale[] = "%s. Die Liste zeigt den Stand von %s";
// For the case without an earlier list to fall back on; patientListStale is the form when an older
// one is still shown.
inline constexpr char patientListUnread[] = "%s. Die Patienten konnten nicht gelesen werden";
inline constexpr char patientListNoDeployment[] = "Kein Einsatz gew\xE4hlt: bitte zuerst einen Einsatz in der Liste "
                                                  "ausw\xE4hlen";
inline constexpr char patientListButton[] = "Patienten (Strg+F)";
inline constexpr char patientsCountShort[] = "%d Pat.";

// The station's journal: what it could not do, and what to do then.
inline constexpr char journalCannotOpen[] = "Das Journal %s kann nicht ge\xF6" "ffnet werden: %s";
inline constexpr char journalCannotWrite[] = "Das Journal %s kann nicht geschrieben werden: %s";
inline constexpr char journalFull[] = "der Datentr\xE4ger ist voll";
inline constexpr char journalIo[] = "Lese- oder Schreibfehler des Datentr\xE4gers";
inline constexpr char journalNoRight[] = "im Datenordner darf nicht geschrieben werden";
inline constexpr char journalLocked[] = "ein anderes Programm h\xE4lt es gesperrt";
inline constexpr char journalDamaged[] = "es ist besch\xE4" "digt";
inline constexpr char journalVanished[] =
    "die Datei wurde gel\xF6scht oder ersetzt (der Datenordner entfernt?); es wird neu angelegt";
// The answer decides between two writes: yes changes the existing row, no adds a new patient and
// leaves that row alone. The row and its description are passed so that the user can tell which
// patient is meant.
inline constexpr char restoredRowOrNew[] =
    "Der Patient, der vor dem Neustart in der Maske stand, ist schon gespeichert (Zeile %s: %s). Sind die "
    "Eingaben jetzt eine Korrektur dieses Patienten? Ja: seine Zeile wird ge\xE4ndert. Nein: ein neuer Patient "
    "wird gespeichert, die Zeile bleibt, wie sie ist";
inline constexpr char restoredWasStored[] =
    "Der wiederhergestellte Patient war schon gespeichert (Einsatz %s, Zeile %s); die Maske ist wieder leer";
// Five arguments: the name of the damaged file, then the counts of patients taken over, notices
// taken over, entries set aside and entries not readable. The line form below takes the same five
// in the same order, so one argument list serves both; keep them in step.
inline constexpr char journalSalvagedBox[] =
    "Das Journal war besch\xE4" "digt. Es wurde als %s beiseitegelegt; darin k\xF6nnen vorgemerkte Patienten "
    "stehen. \xDC" "bernommen wurden %d Patienten und %d Patientenmeldungen, %d wurden zur Pr\xFC" "fung "
    "beiseitegelegt, %d lie\xDF" "en sich nicht lesen. Bitte die IT verst\xE4ndigen";
inline constexpr char journalSalvagedLine[] =
    "Besch\xE4" "digtes Journal %s beiseitegelegt: \xFC" "bernommen %d Patienten, %d Patientenmeldungen, %d "
    "beiseitegelegt, %d nicht lesbar";
// Reads on after a colon as a reason for setting a patient aside. It leaves open whether the
// patient is stored, since the damaged entry could not be read in full.
inline constexpr char salvagedUncertain[] =
    "aus dem besch\xE4" "digten Journal %s \xFC" "bernommen, nicht vollst\xE4ndig lesbar: ob er schon "
    "gespeichert ist, steht nicht fest";
inline constexpr char journalUnreadable[] = "es l\xE4sst sich nicht lesen";
inline constexpr char journalNewer[] = "es stammt von einer neueren Programmversion";
inline constexpr char journalChanged[] =
    "Der Patient wurde inzwischen von einem anderen Programm \xFC" "bernommen";
// The remedies have no full stop, because saveNotJournaled and keepNotJournaled continue the
// sentence after them with ", dann erneut speichern".
inline constexpr char remedyDisk[] = "Bitte Speicherplatz freigeben oder die IT verst\xE4ndigen";
inline constexpr char remedyIt[] = "Bitte die IT verst\xE4ndigen";
// Failure first, remedy second. With journalCannotWrite, journalFull and remedyDisk it says that
// the disk is full, that the patient stays in the mask, and to free space and then save again.
inline constexpr char saveNotJournaled[] =
    "%s. Der Patient wurde nicht gespeichert und bleibt in der Maske. %s, dann erneut speichern";
inline constexpr char keepNotJournaled[] =
    "%s. Der Patient wurde nicht vorgemerkt und bleibt in der Maske. %s, dann erneut speichern";
// Three arguments instead of two: the journal's failure, in parentheses why the patient could not
// be stored, then the remedy.
inline constexpr char asideNotJournaled[] =
    "%s. Der Patient bleibt in der Maske und wurde nicht gespeichert (%s). %s";
// Here the patient is in the database and only the journal's note of it failed, so the text must
// not ask the user to save again.
inline constexpr char storedNotJournaled[] =
    "Gespeichert; das Journal kann es nicht festhalten (%s). %s";
// Names the price of closing now: a step the journal has not recorded is unknown at the next
// start, so a notice already sent can go out again.
inline constexpr char owedOnClose[] =
    "Das Journal konnte %d Schritte noch nicht festhalten (der Datentr\xE4ger nimmt nichts an). Beim "
    "n\xE4" "chsten Start kann eine Patientenmeldung ein zweites Mal gesendet werden. Beenden?";
// The journal number has to be passed twice, after the reason: placeholders are filled in order
// and cannot refer back to an earlier argument.
inline constexpr char patientSetAside[] =
    "Ein Patient kann nicht gespeichert werden: %s. Er wurde im Journal als Nr. %d zur Pr\xFC" "fung durch "
    "den Administrator beiseitegelegt (rozuzerodavazavo --journal zeigt ihn, --journal-release %d gibt ihn "
    "wieder zum Speichern frei)";
// The form for several patients: count, list of numbers, first reason. NR is plain text for the
// user to replace, not a placeholder.
inline constexpr char patientsSetAside[] =
    "%d Patienten k\xF6nnen nicht gespeichert werden und wurden im Journal zur Pr\xFC" "fung durch den "
    "Administrator beiseitegelegt (Nr. %s). Der erste Grund: %s. rozuzerodavazavo --journal zeigt sie mit "
    "ihren Gr\xFCnden, --journal-release NR gibt einen wieder zum Speichern frei";
inline constexpr char recordNoDatabase[] =
    "Einsatz %s: es ist nicht bekannt, in welche Datenbank er geh\xF6rt (ein vorgemerkter Patient einer "
    "fr\xFC" "heren Version)";
inline constexpr char draftAsideInJournal[] = "Eingaben einer anderen Maske im Journal beiseitegelegt (Nr. %d)";
// Five arguments: deployment, row, reason, and the journal number twice. Releasing means something
// else here than in patientSetAside: the patient is stored already, so the kept values are entered
// into that row instead of saving a new one.
inline constexpr char storedValuesAside[] =
    "Einsatz %s: der Patient war schon gespeichert (Zeile %s), die zuletzt best\xE4tigten Werte konnten "
    "nicht eingetragen werden: %s. Sie wurden im Journal als Nr. %d zur Pr\xFC" "fung durch den Administrator "
    "beiseitegelegt (rozuzerodavazavo --journal zeigt sie, --journal-release %d tr\xE4gt sie in die Zeile ein)";

// What the journal was doing when it failed (the event log says so).
inline constexpr char journalOpenStep[] = "Journal \xF6" "ffnen";
// The step names are short phrases without placeholders or full stop, so that they can stand as a
// label beside the failure they belong to.
inline constexpr char journalReadStep[] = "Journal lesen";
inline constexpr char journalPressStep[] = "Patient zum Speichern vermerken";
inline constexpr char journalNoteStep[] = "Zeile vor dem Commit vermerken";
inline constexpr char journalStoredStep[] = "Patient als gespeichert vermerken";
inline constexpr char journalKeepStep[] = "Patient vormerken";
inline constexpr char journalFreshStep[] = "Maske leeren";
inline constexpr char journalAsideStep[] = "Patient beiseitelegen";
inline constexpr char journalBindStep[] = "Patient der verbundenen Datenbank zuordnen";
inline constexpr char journalCorrectionStep[] = "Korrektur vermerken";
// The counterpart of journalStoredStep: it records that a row turned out not to be stored.
inline constexpr char journalCheckedStep[] = "Zeile als nicht gespeichert vermerken";
inline constexpr char journalClaimStep[] = "Vorgemerkten Patienten \xFC" "bernehmen";
// The reverse of journalClaimStep: a patient taken from the queue is given back to it.
inline constexpr char journalReleaseStep[] = "Vorgemerkten Patienten zur\xFC" "ckgeben";
inline constexpr char journalNoticeStep[] = "Patientenmeldung als gesendet vermerken";
inline constexpr char journalDraftStep[] = "Entwurf schreiben";
inline constexpr char journalOwedStep[] = "Ausstehende Schritte nachtragen";
inline constexpr char journalImportStep[] = "Dateien der Version 1.1.0 \xFC" "bernehmen";

} // namespace util::msg
