#include "mask/valuerules.h"

#include "mask/expanddate.h"
#include "mask/focus.h"
#include "util/ascii.h"

#include <exception>

namespace mask {

void TagFindings::warn(std::string_view at, const char *code, std::string text) const
{
    out.push_back({src.fileOffsetOf(at), Severity::Warning, std::move(text), tag, code});
}

void TagFindings::error(std::string_view at, const char *code, std::string text) const
{
    out.push_back({src.fileOffsetOf(at), Severity::Error, std::move(text), tag, code});
}

namespace {
bool isNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The attribute's name as written, where findings about it point.
std::string_view nameAt(const TagAttributes &attrs, std::string_view name)
{
    for (const TagAttributes::Attribute &a : attrs.all())
        if (util::equalsNoCase(a.name, name))
            return a.name;
    return {};
}

bool hasNonBlank(std::string_view s)
{
    for (char c : s)
        if (!isBlank(c))
            return true;
    return false;
}

// What leaving a date field or saving it makes of the text: a date, or the text unchanged.
bool readsAsDate(std::string_view text)
{
    // The field's own today (local, and the one tests set).
    const Date today = mask::today();
    try {
        Date d;
        return readdate(expanddate(text, today), today, d);
    } catch (const std::exception &) {
        return false;
    }
}

void checkList(const TagFacts &t, const TagAttributes &attrs, int lastItem, const TagFindings &f)
{
    const auto def = attrs.find("default");
    const auto name = attrs.find("name");
    const auto start = attrs.find("text");
    bool listed = false, emptyItem = false, startListed = false;
    for (int n = 1; n <= lastItem; ++n) {
        const auto item = attrs.find("newitem" + std::to_string(n));
        listed = listed || (def && item == def);
        emptyItem = emptyItem || (item && item->empty());
        // The builder starts the list on the item its "text" names, compared exactly.
        startListed = startListed || (start && item == start);
    }
    if (t.kind != Kind::ComboBox)
        return;
    if (def && !listed)
        f.warn(nameAt(attrs, "default"), "list-default-not-item",
               "\"default\" " + quoted(*def) +
                   " ist kein Eintrag der Liste: \"Neu\" und das Speichern lassen die Auswahl, wie sie ist");
    if (!name || name->empty())
        return;
    // What the list shows at start: the item its "text" names, else nothing.
    std::string atStart;
    if (start && startListed)
        atStart = "ist " + quoted(*start) + " gew\xE4hlt";
    else if (start && !start->empty())
        atStart = "ist nichts gew\xE4hlt: \"text\" " + quoted(*start) +
                  " ist kein Eintrag der Liste (er muss einem Eintrag genau gleichen, Leerzeichen und "
                  "Gro\xDF-/Kleinschreibung eingeschlossen)";
    else
        atStart = "ist nichts gew\xE4hlt";
    const bool defaultFills = def && listed && hasNonBlank(*def);
    if (defaultFills && attrs.flag("required")) {
        // After every reset the default is selected: a save never finds the list empty.
        f.warn(nameAt(attrs, "required"), "list-required-default",
               "required=\"1\" bei der Auswahlliste " + quoted(*name) + " wirkt " +
                   (start && startListed ? std::string("nie: beim Start ") + atStart + ", nach"
                                         : std::string("nur beim ersten Patienten nach dem Start: nach")) +
                   " dem Speichern und nach \"Neu\" ist ihr \"default\" " + quoted(*def) +
                   " gew\xE4hlt, das Speichern findet sie also nie leer und verlangt keine Wahl. Abhilfe: "
                   "ein leerer Eintrag als \"default\" (etwa newitem1=\"\" default=\"\"), dann muss jedes Mal "
                   "gew\xE4hlt werden");
    } else if (def && listed && !def->empty() && !attrs.flag("required") && !(start && startListed && start == def)) {
        f.warn(nameAt(attrs, "default"), "list-default-not-start",
               "Auswahlliste " + quoted(*name) + ": beim Start " + atStart + ", \"default\" " + quoted(*def) +
                   " gilt erst nach dem ersten Speichern oder \"Neu\"; der erste Patient jeder Sitzung wird " +
                   (start && startListed ? "mit " + quoted(*start) : std::string("ohne Auswahl (leer)")) +
                   " gespeichert, wenn niemand w\xE4hlt. Abhilfe: text=" + quoted(*def) +
                   " (die Liste beginnt mit diesem Eintrag)");
    }
    // A list that nothing resets carries one patient's value over to the next unseen.
    if (!def && !emptyItem)
        f.warn(std::string_view(f.src.clean()).substr(t.start, 1), "list-not-reset",
               "Auswahlliste " + quoted(*name) +
                   " ohne \"default\" aus ihren Eintr\xE4gen und ohne leeren Eintrag: nach dem "
                   "Speichern und nach \"Neu\" bleibt der Wert des vorigen Patienten stehen");
}
} // namespace

void checkvalues(const TagFacts &t, const TagAttributes &attrs, int lastItem, const TagFindings &f)
{
    // Drop-down list: a reset value that is no item leaves the selection as it is.
    if (t.actsOn == Kind::ComboBox && attrs.integer("dropdownlist") == 1)
        checkList(t, attrs, lastItem, f);

    const auto def = attrs.find("default");
    if (!def)
        return;
    // Resetting ticks a check box only for "1".
    if (t.actsOn == Kind::CheckBox && *def != "0" && *def != "1")
        f.warn(nameAt(attrs, "default"), "checkbox-default",
               "\"default\" " + quoted(*def) +
                   " bei einem Kontrollk\xE4stchen: nur \"1\" kreuzt es an, jeder andere Wert l\xE4sst es nach dem "
                   "Speichern und nach \"Neu\" leer; \"1\" (angekreuzt) oder \"0\" (leer) schreiben");
    if (t.kind != Kind::Edit)
        return;
    if (attrs.find("params") == "date" && !def->empty() && !readsAsDate(*def))
        f.warn(nameAt(attrs, "default"), "date-default-not-date",
               "\"default\" " + quoted(*def) +
                   " des Datumsfelds ist kein Datum (TT.MM.JJJJ, auch 1.3.90, 130390, \"+\" oder \"mo\"): es wird "
                   "beim Verlassen und beim Speichern nicht umgeschrieben und so gespeichert, wie es dasteht");
    // The edit cuts what it is given at its length; the builder puts "no limit" at the platform's greatest.
    if (attrs.find("maxlength")) {
        const int n = attrs.integer("maxlength");
        const std::size_t limit = n > 0 ? std::size_t(n) : 32767;
        if (def->size() > limit)
            f.error(nameAt(attrs, "default"), "default-too-long",
                    "\"default\" " + quoted(*def) + " ist l\xE4nger als \"maxlength\" (" + std::to_string(limit) +
                        "): nach dem Speichern und nach \"Neu\" steht nur " + quoted(def->substr(0, limit)) +
                        " im Feld und wird so gespeichert, der Rest geht verloren");
    }
}

void checkquotes(const TagFacts &t, const TagFindings &f)
{
    // Walks the attributes front to back as they were meant to be written: a
    // `"` between one value's closing quote and the next attribute cut that
    // value short. Each character is looked at a bounded number of times.
    const std::string_view text = t.text;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eq = text.find("=\"", pos);
        std::size_t start = eq;
        while (eq != std::string_view::npos) {
            start = eq;
            while (start > pos && isNameChar(text[start - 1]))
                --start;
            if (start < eq)
                break;
            eq = text.find("=\"", eq + 1);
        }
        if (eq == std::string_view::npos)
            return;
        const std::string_view name = text.substr(start, eq - start);
        const std::size_t close = text.find('"', eq + 2);
        if (close == std::string_view::npos)
            return; // an unclosed quote: said on its own
        std::size_t next = close + 1;
        // A closing quote right after `name=` opens the next attribute: this value's
        // own closing quote is missing (said on its own); that attribute's value
        // ends at the quote after it.
        if (close > eq + 2 && text[close - 1] == '=' && isNameChar(text[close - 2])) {
            const std::size_t end = text.find('"', close + 1);
            if (end == std::string_view::npos)
                return;
            pos = end + 1;
            continue;
        }
        // The stretch up to the next attribute: a quote there belongs to this value.
        std::size_t following = text.find("=\"", next);
        std::size_t stretchEnd = following == std::string_view::npos ? text.size() : following;
        while (following != std::string_view::npos && stretchEnd > next && isNameChar(text[stretchEnd - 1]))
            --stretchEnd;
        const std::size_t stray = text.find('"', next);
        if (stray != std::string_view::npos && stray < stretchEnd) {
            // A blank around "=" (`name = "x"`) is another mistake, not a cut value.
            std::size_t before = stray;
            while (before > next && isBlank(text[before - 1]))
                --before;
            if (before == next || text[before - 1] != '=') {
                std::size_t restStart = next;
                while (restStart < stray && isBlank(text[restStart]))
                    ++restStart;
                std::size_t restEnd = restStart;
                while (restEnd < stray && !isBlank(text[restEnd]))
                    ++restEnd;
                const std::string_view value = text.substr(eq + 2, close - eq - 2);
                const std::string_view rest = text.substr(restStart, restEnd - restStart);
                // A cut value that is stored (a default, an item, a field's first text) loses data.
                const bool field = t.actsOn == Kind::Edit || t.actsOn == Kind::Memo || t.actsOn == Kind::ComboBox;
                const bool stored =
                    util::equalsNoCase(name, "default") || (field && util::equalsNoCase(name, "text")) ||
                    (t.actsOn == Kind::ComboBox && name.size() > 7 && util::equalsNoCase(name.substr(0, 7), "newitem"));
                const std::string said =
                    "ein \" im Wert von " + quoted(name) + " beendet ihn" +
                    (rest.empty() ? std::string() : " vor " + quoted(rest)) + ": gelesen wird nur " +
                    quoted(value) + ", der Rest bis zum n\xE4" "chsten Attribut wird \xFC" "bergangen. Ein \" kann "
                    "in keinem Wert stehen (auch nicht als &quot;); stattdessen \x84\x85\x93 oder '\x85' schreiben";
                if (stored)
                    f.error(text.substr(close, 1), "quote-in-value", said);
                else
                    f.warn(text.substr(close, 1), "quote-in-value", said);
            }
        }
        pos = next;
    }
}

} // namespace mask
