/*
 * Holds the markup's kinds, attributes and database columns as constant tables and finds entries
 * in them. The tables are function-local statics, built at the first call and handed out by const
 * reference, so what kindinfo and attributeinfo return points into them and stays valid until
 * static data is destroyed at exit. Both lookups scan their table from the front, but an unknown
 * kind falls back to an entry while an unknown attribute name gives nullptr. An attribute is tied
 * to its kinds by a mask of kindbit values, in which 0 stands for every tag.
 */
#include "mask/reference.h"

#include "util/ascii.h"

namespace mask {

// The rows are positional and follow KindInfo's order: kind, word, control, windowed, width,
// height, note. The memo row, for example, says windowed, 185 wide and 89 high. Swapping width and
// height would still compile, so check the order when adding a row.
const std::vector<KindInfo> &kindinfos()
{
    // The string_view members own nothing; they point at string literals, which live as long as
    // the program. A row made from a temporary std::string would leave them dangling.
    static const std::vector<KindInfo> kinds{
        {Kind::Label, "label", "Beschriftung", false, 32, 13,
         "passt ihre Größe der Beschriftung an, solange sie nicht ausgerichtet ist (align)"},
        {Kind::Edit, "edit", "einzeiliges Eingabefeld mit Platzhaltertext (info)", true, 121, 21,
         "Fokusfarbe und Hinweis in der Statusleiste; mit params=\"date\" ein Datumsfeld"},
        {Kind::Bevel, "bevel", "Rahmen, vertieft (mit raised=\"1\" erhaben)", false, 50, 50,
         "andere Steuerelemente dürfen auf ihm liegen"},
        {Kind::Memo, "memo", "mehrzeiliges Eingabefeld", true, 185, 89,
         "immer mit senkrechter Bildlaufleiste; Tab geht weiter, Eingabe beginnt eine neue Zeile"},
        {Kind::Panel, "panel", "Fläche mit erhabenem Rand (raised=\"0\": ohne)", true, 185, 41,
         "kann anderen Steuerelementen als parent dienen"},
        {Kind::CheckBox, "checkbox", "Kontrollkästchen", true, 97, 17,
         "Wert \"1\" (angekreuzt) oder \"0\"; keine Fokusfarbe, kein Hinweis in der Statusleiste"},
        {Kind::ComboBox, "combobox", "Kombinationsfeld: Text eingeben oder Eintrag wählen; mit "
                                     "dropdownlist=\"1\" eine Auswahlliste, nur die Einträge sind wählbar",
         true, 145, 21, "beim Start ist kein Eintrag gewählt, bei der Auswahlliste außer dem, den text nennt"},
        {Kind::Button, "button", "Schaltfläche (fett, mit Bild)", true, 75, 25,
         "tut nichts, wenn sie gedrückt wird"},
    };
    return kinds;
}

// Compares the kind field instead of indexing with the enum value, so the rows need not stand in
// the order of the enumerators. Kind::Panel, for instance, passes four rows and returns the fifth,
// 185 by 41.
const KindInfo &kindinfo(Kind kind)
{
    for (const KindInfo &k : kindinfos())
        if (k.kind == kind)
            return k;
    // Reached only for a kind without a row. The function returns a reference and so must name
    // some entry; this is the first row, now the label, which means that moving another row to the
    // front changes the fallback.
    return kindinfos().front();
}

// Gives the German word for a value type. The view points at a literal, so the caller may keep it.
std::string_view typeword(AttributeType t)
{
    // There is no default label, so a compiler can warn when a new AttributeType has no case here.
    // A value outside the enumerators falls through to the empty word below.
    switch (t) {
    case AttributeType::Text: return "Text";
    case AttributeType::Integer: return "Ganzzahl";
    case AttributeType::Flag: return "Schalter";
    case AttributeType::Colour: return "Farbe";
    case AttributeType::Align: return "Wort";
    }
    return "";
}

namespace {
// The kinds that can take the focus order attributes tabstop and taborder. It repeats by hand the
// rows of kindinfos whose windowed field is true, which leaves out label and bevel; a change in
// one place needs the same change in the other.
constexpr unsigned windowed = kindbit(Kind::Edit) | kindbit(Kind::Memo) | kindbit(Kind::Panel) |
                              kindbit(Kind::CheckBox) | kindbit(Kind::ComboBox) | kindbit(Kind::Button);
// The kinds that accept color, fontcolor, fontsize and bold: every kind in kindinfos except the
// bevel. A new kind stays outside both masks until its bit is added.
constexpr unsigned coloured = kindbit(Kind::Label) | kindbit(Kind::Panel) | kindbit(Kind::Button) |
                              kindbit(Kind::Edit) | kindbit(Kind::Memo) | kindbit(Kind::CheckBox) |
                              kindbit(Kind::ComboBox);
using T = AttributeType;
} // namespace

// Rows are positional too: name, type, kinds, absent, effect, addition. A row with kinds 0 applies
// to every tag, so a plain test such as kinds & kindbit(k) would wrongly reject parent, top or
// name; test for 0 first. A row with a mask applies only to the kinds whose bits are set:
// maxlength carries the edit bit alone.
const std::vector<AttributeInfo> &attributeinfos()
{
    // The last field may be left out and is then false; only required and unique set it. Names are
    // in lower case and differ from each other, as the lookup stops at the first match. bold and
    // raised are typed Integer, not Flag, and by their texts other numbers leave the control as it
    // is.
    static const std::vector<AttributeInfo> attributes{
        {"parent", T::Text, 0, "das Hauptfenster",
         "Name eines fensterbehafteten Steuerelements, das bei einem früheren Tag entstanden ist (oder eines des "
         "Hauptfensters, etwa GroupBox5 oder DBGrid1); es wird zum Elternelement, top und left zählen dann von "
         "seiner Ecke. Ein Name, den es (noch) nicht gibt, eine Beschriftung oder ein Rahmen lassen das "
         "Steuerelement im Hauptfenster"},
        {"parenth", T::Integer, 0, "die Höhe bleibt",
         "äußere Höhe des Hauptfensters in Pixeln (mit Titelleiste und Rahmen); gibt sie mehr als ein Tag an, "
         "gilt der letzte"},
        {"parentw", T::Integer, 0, "die Breite bleibt",
         "äußere Breite des Hauptfensters in Pixeln; gibt sie mehr als ein Tag an, gilt der letzte"},
        {"name", T::Text, 0, "unbenannt: das Feld wird weder geleert noch gespeichert",
         "Komponentenname; macht das Feld für \"Neu\" und \"Speichern\" erreichbar. Ein Buchstabe oder \"_\", "
         "dann Buchstaben, Ziffern, \"_\" (keine Umlaute); eindeutig ohne Rücksicht auf Groß- und "
         "Kleinschreibung, auch gegenüber den Steuerelementen des Fensters (sb, srvhost, DBGrid1 …). Ein "
         "ungültiger oder schon vergebener Name beendet die Maske beim Start an diesem Tag. Ein benanntes "
         "Steuerelement zeigt seinen Namen als Beschriftung oder Text, bis caption, text oder info ihn ersetzt"},
        {"params", T::Text, 0, "kein Parameter",
         "\"date\" (genau so) macht ein Eingabefeld (edit) zum Datumsfeld: beim Verlassen werden Kürzel "
         "ergänzt und Daten als TT.MM.JJJJ geschrieben (siehe Datumskürzel)"},
        {"field", T::Text, 0, "der Wert wird nicht gespeichert",
         "Spalte in PATIENTEN, in die der Wert des benannten Feldes gespeichert wird; ein einfacher "
         "Spaltenname (ein Buchstabe, dann Buchstaben, Ziffern, \"_\", \"$\"), sonst lehnt das Speichern die "
         "Maske ab"},
        {"default", T::Text, 0, "leer",
         "Wert nach \"Neu\" und nach dem Speichern (nicht beim Start): Eingabefeld, Memo und eingebbares "
         "Kombinationsfeld bekommen ihn als Text; ein Kontrollkästchen wird bei \"1\" angekreuzt; eine "
         "Auswahlliste wählt den ersten gleichen Eintrag (genau gleich, auch in Groß- und Kleinschreibung), "
         "ohne solchen Eintrag bleibt ihre Auswahl"},
        {"top", T::Integer, 0, "0", "Abstand vom oberen Rand des Elternelements in Pixeln"},
        {"left", T::Integer, 0, "0", "Abstand vom linken Rand des Elternelements in Pixeln"},
        {"height", T::Integer, 0, "die Höhe der Art", "Höhe in Pixeln"},
        {"width", T::Integer, 0, "die Breite der Art", "Breite in Pixeln"},
        {"hint", T::Text, 0, "kein Hinweis",
         "Hinweistext: Eingabefeld, Memo und Kombinationsfeld zeigen ihn in der Statusleiste, solange sie den "
         "Fokus haben; mit showhint=\"1\" auch als Tooltip; Bildschirmleser lesen ihn als Beschreibung"},
        {"showhint", T::Flag, 0, "0", "1 zeigt hint als Tooltip"},
        {"enabled", T::Flag, 0, "1", "0 sperrt das Steuerelement"},
        {"visible", T::Flag, 0, "1", "0 verbirgt das Steuerelement"},
        {"align", T::Align, 0, "keine Ausrichtung",
         "\"top\", \"bottom\", \"client\", \"left\" oder \"right\" (klein geschrieben): richtet das "
         "Steuerelement im Elternelement aus und geht vor top, left, height und width; jedes andere Wort wirkt "
         "nicht"},
        {"tabstop", T::Flag, windowed, "1", "0: die Tab-Taste überspringt das Steuerelement"},
        {"taborder", T::Integer, windowed, "die Reihenfolge der Tags",
         "Platz in der Tab-Reihenfolge des Elternelements, ab 0; zwei gleiche: der spätere Tag bekommt den "
         "Platz"},
        {"caption", T::Text, kindbit(Kind::Label) | kindbit(Kind::Panel) | kindbit(Kind::CheckBox) |
                                 kindbit(Kind::Button),
         "der Name, sonst leer",
         "Beschriftung; \"&\" vor einem Buchstaben macht Alt+Buchstabe zum Tastenkürzel (eine Beschriftung "
         "springt damit in ihr Feld), \"&&\" schreibt ein \"&\". Alt+V, Alt+S und Alt+N gehören dem Fenster "
         "(Verbinden, Speichern, Neu)"},
        {"color", T::Colour, coloured, "die Farbe der Plattform", "Hintergrundfarbe"},
        {"fontcolor", T::Colour, coloured, "die Farbe der Plattform", "Schriftfarbe"},
        {"fontsize", T::Integer, coloured, "die Schrift der Plattform",
         "Schriftgröße in Punkt (eine negative Zahl: in Pixeln)"},
        {"bold", T::Integer, coloured, "normal", "1 macht die Schrift fett; jeder andere Wert ändert nichts"},
        {"raised", T::Integer, kindbit(Kind::Panel) | kindbit(Kind::Button) | kindbit(Kind::Bevel),
         "Fläche erhaben, Schaltfläche flach, Rahmen vertieft",
         "panel: 0 nimmt den erhabenen Rand; button: 0 gibt den erhabenen Stil; bevel: 1 macht den Rahmen "
         "erhaben; andere Werte ändern nichts"},
        {"text", T::Text, kindbit(Kind::Edit) | kindbit(Kind::Memo) | kindbit(Kind::ComboBox),
         "der Name des Steuerelements",
         "Text beim Start; beim Memo seine Zeilen; beim eingebbaren Kombinationsfeld sein Text; bei der "
         "Auswahlliste (dropdownlist=\"1\") der Eintrag, der beim Start gewählt ist, wenn einer genau so "
         "lautet (Erweiterung dieses Clients: andere Leser lassen die Liste leer). "
         "Ohne text (und ohne info) zeigt ein benanntes Feld seinen Namen, bis die Maske geleert wird: "
         "text=\"\" beginnt leer"},
        {"readonly", T::Flag, kindbit(Kind::Edit) | kindbit(Kind::Memo), "0", "1: der Text kann nur gelesen werden"},
        {"flat", T::Flag, kindbit(Kind::Edit), "0", "1: flacher Rand statt des dreidimensionalen"},
        {"maxlength", T::Integer, kindbit(Kind::Edit), "keine Grenze",
         "größte Zahl der Zeichen, die sich eingeben lassen (0: keine Grenze); wirkt nur bei Eingabefeldern"},
        {"info", T::Text, kindbit(Kind::Edit), "kein Platzhalter",
         "Platzhaltertext, grau gezeigt, solange das Feld leer ist und nicht den Fokus hat; leert den Text. "
         "Ein eingegebener Text gleich dem Platzhalter gilt als leer"},
        {"dropdownlist", T::Integer, kindbit(Kind::ComboBox), "eingebbar",
         "1 macht das Kombinationsfeld zur Auswahlliste: nur seine Einträge sind wählbar, beim Start ist keiner "
         "gewählt"},
        {"newitem", T::Text, kindbit(Kind::ComboBox), "keine Einträge",
         "newitem1, newitem2, … (ohne führende Nullen): die Einträge in dieser Reihenfolge; gelesen bis zur "
         "ersten fehlenden Nummer; ein leerer Wert gibt einen leeren Eintrag"},
        {"required", T::Flag,
         kindbit(Kind::Edit) | kindbit(Kind::Memo) | kindbit(Kind::ComboBox) | kindbit(Kind::CheckBox), "0",
         "1: Pflichtfeld; solange es leer ist (nur Leerzeichen; ein Kontrollkästchen: nicht angekreuzt), "
         "speichert \"Speichern\" nichts, sagt \"Bitte füllen Sie … aus.\" mit der Beschriftung des Feldes "
         "(sonst seinem Hinweis, sonst seinem Namen) und setzt den Fokus dorthin",
         true},
        {"unique", T::Flag, kindbit(Kind::Edit) | kindbit(Kind::ComboBox), "0",
         "1: der Wert soll im Einsatz nur einmal vorkommen (etwa die Anhängekartennummer); hat ein neuer Patient "
         "einen Wert, den der Einsatz schon hat, fragt \"Speichern\", ob trotzdem gespeichert oder der vorhandene "
         "Patient geöffnet werden soll. Ein vorgemerkter Patient wird ohne Frage gespeichert; die Patientenliste "
         "zeigt solche Zeilen als \"doppelt\"",
         true},
    };
    return attributes;
}

// Finds a row by name, folding a numbered item name onto the one row "newitem" first. "NewItem12"
// has the digits "12", becomes "newitem" and finds that row, while "newitem", "newitem0",
// "newitem07" and "newitemx" give nullptr. Other names are compared as they are, so "TOP" finds
// "top". The number itself is not returned; a caller who needs it has to read it from the name.
const AttributeInfo *attributeinfo(std::string_view name)
{
    bool item = false; // "newitem" alone is no attribute, only with its number
    // "newitem" has 7 characters, so a size above 7 guarantees at least one character after it and
    // digits[0] below is valid.
    if (name.size() > 7 && util::equalsNoCase(name.substr(0, 7), "newitem")) {
        const std::string_view digits = name.substr(7);
        // Refusing a leading zero leaves one spelling for each number, so newitem1 and newitem01
        // cannot both count as item 1, and numbering starts at 1. Nine digits at most keep the
        // number at 999999999 or less, which fits a 32-bit int.
        if (digits[0] == '0' || digits.size() > 9)
            return nullptr;
        // Compares with the character range directly, which does not depend on the locale and is
        // well defined for negative char values such as UTF-8 bytes.
        for (char c : digits)
            if (c < '0' || c > '9')
                return nullptr;
        // From here the view refers to the literal, and the flag records that a valid number was
        // seen, since the shortened name no longer shows it.
        name = "newitem";
        item = true;
    }
    // The second condition makes the bare word fail: without a number the flag is false, so the
    // "newitem" row is passed over and the loop ends without a match.
    for (const AttributeInfo &a : attributeinfos())
        if (util::equalsNoCase(a.name, name) && (a.name != "newitem" || item))
            return &a;
    return nullptr;
}

// Lists table, column and use for documentation as much as for lookup: the last row's column is a
// description in parentheses standing for whatever the field attributes name. Code that takes the
// column text as an identifier has to leave that row out.
const std::vector<ColumnInfo> &neededcolumns()
{
    static const std::vector<ColumnInfo> columns{
        {"PATEINGABE", "AKTIV", "die Einsatzliste zeigt die Zeilen mit AKTIV=1"},
        {"PATEINGABE", "EINSATZNUMMER", "die Nummer des gewählten Einsatzes, in PATIENTEN und in der Meldung an den "
                                        "QAV-Server"},
        {"PATIENTEN", "ID", "vergibt die Datenbank beim Einfügen (INSERT … RETURNING ID), das Speichern füllt "
                            "diese Zeile dann mit den Feldern"},
        {"PATIENTEN", "EINSATZNUMMER", "der Einsatz des Patienten"},
        {"PATIENTEN", "(jede Spalte, die ein field nennt)", "ein Text-Typ (VARCHAR, CHAR, BLOB SUB_TYPE TEXT), so "
                                                            "lang wie das Feld es zulässt"},
    };
    return columns;
}

} // namespace mask
