#pragma once
// The platform's failure texts and the program's fixed texts, Windows-1252 encoded.
// Placeholders: %s for text, %d for numbers (passed as text).

namespace util::msg {

inline constexpr char appTitle[] = "Rozuzerodavazavo";
inline constexpr char invalidInteger[] = "'%s' ist kein g\xFCltiger Integerwert";
inline constexpr char cannotOpenFile[] = "Datei %s kann nicht ge\xF6" "ffnet werden";
inline constexpr char cannotWriteFile[] = "In %s kann nicht geschrieben werden";
inline constexpr char socketActive[] =
    "Wert kann nicht ge\xE4ndert werden, w\xE4hrend der Socket aktiv ist";
inline constexpr char portOutOfRange[] =
    "Der Port %s liegt au\xDF" "erhalb des g\xFCltigen Bereichs von 0 bis 65535";
inline constexpr char invalidComponentName[] = "''%s'' ist kein g\xFCltiger Komponentenname";
inline constexpr char duplicateComponent[] = "Komponente mit der Bezeichnung %s existiert bereits";
inline constexpr char asyncSocketError[] = "Asynchroner Socket-Fehler %d";
inline constexpr char winSocketError[] = "Windows-Socket-Fehler: %s (%d), auf API '%s'";
inline constexpr char libraryNotFound[] = "None of the dynamic libraries can be found: %s";
inline constexpr char sqlError[] = "SQL Error: %s. Error Code: %d. %s";
inline constexpr char sqlText[] = " The SQL: %s; ";
inline constexpr char closedDataset[] = "%s: Operation bei geschlossener Datenmenge nicht ausf\xFChrbar";
inline constexpr char fieldNotFound[] = "%s: Das Feld '%s' wurde nicht gefunden";
inline constexpr char listIndex[] = "Listenindex \xFC" "berschreitet das Maximum (%d)";
inline constexpr char patientSaved[] = "Patientendaten gespeichert!";

// Beyond the platform's texts: recovery after faults.
inline constexpr char draftRestored[] = "Ungespeicherte Eingaben vom %s wiederhergestellt";
inline constexpr char draftSetAside[] =
    "Ungespeicherte Eingaben einer anderen Maske aufbewahrt in %s";
inline constexpr char noticeDropped[] =
    "Älteste Patientenmeldung verworfen: %d Meldungen warten auf die Verbindung";
inline constexpr char reconnectIn[] = "Verbindungsversuch in %d s";
inline constexpr char outboxQuestion[] =
    "Die Datenbank ist nicht erreichbar. Patient lokal vormerken und automatisch speichern, "
    "sobald sie wieder erreichbar ist?";
inline constexpr char outboxWaiting[] = "%d Patienten warten auf Speicherung";
inline constexpr char outboxOnClose[] =
    "%d Patienten sind noch nicht in der Datenbank gespeichert. Sie bleiben vorgemerkt und "
    "werden beim n\xE4" "chsten Start gespeichert. Beenden?";

} // namespace util::msg
