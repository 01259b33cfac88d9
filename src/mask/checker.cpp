/*
 * Finds what in a mask's text would go wrong when the builder reads it, and words each finding in
 * German as Windows-1252 bytes. checktext first judges the file as a whole (encoding, an unclosed
 * comment or tag), then walks the tags in order and holds their attributes against the attribute
 * table that reads and nearestattribute also use. A finding carries its place in the file, a
 * severity, a code and the number of its tag, or size_t(-1) when it belongs to none. foldfollowons
 * is a later pass over such a finished list and relies on those codes, on the tag numbers and on
 * the wording of one message.
 */
#include "mask/checker.h"

#include "mask/reference.h"
#include "mask/valuerules.h"
#include "util/ascii.h"
#include "util/assignments.h"
#include "util/errors.h"
#include "util/strtoint.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace mask {

// ---- what each kind reads

namespace {
constexpr unsigned bit(Kind k) { return kindbit(k); }

// The item number of a "newitem" attribute as the builder spells it (no leading
// zeros), or 0 when the name is no item attribute it could ever read.
int itemNumber(std::string_view name)
{
    // A name of exactly seven characters is "newitem" without a number, so beyond this test
    // digits[0] exists.
    if (name.size() <= 7 || !util::equalsNoCase(name.substr(0, 7), "newitem"))
        return 0;
    const std::string_view digits = name.substr(7);
    // Nine digits at most keep n below 1,000,000,000, which fits a 32-bit int. "newitem12" gives
    // 12, while "newitem012" gives 0, because the builder composes its names with std::to_string
    // and so never asks for a leading zero.
    if (digits[0] == '0' || digits.size() > 9)
        return 0;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

const AttributeInfo *ruleOf(std::string_view name) { return attributeinfo(name); }

// The length of the UTF-8 sequence that starts at `i` (a lead byte beyond ASCII),
// or 0 when the bytes there are no valid sequence.
std::size_t utf8Sequence(std::string_view s, std::size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte alone sets the length: 0xC3 announces two bytes, 0xE4 three. Bytes that can't
    // start a sequence (0x80 to 0xC1, 0xF5 and up) get 0.
    const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the text counts as invalid; the test also keeps the loop
    // below within s.
    if (n == 0 || i + n > s.size())
        return 0;
    // Each following byte must have the form 10xxxxxx. A Windows-1252 "\xE4h" fails here: 0xE4
    // asks for two more bytes, but 0x68 & 0xC0 is 0x40, not 0x80.
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

// A file saved as UTF-8: a byte order mark, or characters beyond ASCII that
// all read as UTF-8 (Windows-1252 text with umlauts almost never does).
std::optional<Finding> encodingFinding(const MaskSource &src)
{
    const std::string_view raw = src.raw();
    const bool bom = raw.starts_with("\xEF\xBB\xBF");
    std::optional<std::size_t> firstBeyond;
    // The scan starts behind a byte order mark, since its three bytes are themselves a valid
    // sequence and would otherwise be taken for the first character beyond ASCII.
    for (std::size_t i = bom ? 3 : 0; i < raw.size(); ++i) {
        if (static_cast<unsigned char>(raw[i]) < 0x80)
            continue;
        // One invalid sequence settles it for the whole file, whatever came before, so a file of
        // mixed encodings yields no finding.
        const std::size_t n = utf8Sequence(raw, i);
        if (n == 0)
            return std::nullopt; // Windows-1252 as it should be
        if (!firstBeyond)
            firstBeyond = i;
        // Skips the following bytes of the sequence; the loop's own ++i takes the lead byte.
        i += n - 1;
    }
    const std::string howto = "; so speichern, wie der Client sie liest: als Windows-1252 (im Editor von Windows "
                              "\"Speichern unter\", Codierung \"ANSI\"; in anderen Editoren \"Windows-1252\" "
                              "oder \"Westeurop\xE4isch\")";
    // The position comes from the raw file, but the severity from the text without comments: a
    // single byte beyond ASCII left there makes it an error, otherwise it stays a warning. The
    // cast in the test is needed because char may be signed, and 0xE4 would then compare as
    // negative.
    if (firstBeyond) {
        // Outside the comments every such character reaches a caption, an item or a stored value.
        const bool read = std::any_of(src.clean().begin(), src.clean().end(),
                                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        const std::size_t n = utf8Sequence(raw, *firstBeyond);
        return Finding{*firstBeyond, read ? Severity::Error : Severity::Warning,
                       "die Datei ist als UTF-8 gespeichert" + std::string(bom ? " (mit BOM)" : "") +
                           ", der Client liest sie als Windows-1252: " + quoted(raw.substr(*firstBeyond, n)) +
                           (read ? " erscheint so in der Maske und wird so gespeichert" : " (nur in Kommentaren)") +
                           howto,
                       std::size_t(-1), "encoding-utf8"};
    }
    // Reached with a mark only when the rest of the file is pure ASCII, so nothing is misread yet
    // and a warning is enough.
    if (bom)
        return Finding{0, Severity::Warning,
                       "die Datei beginnt mit einer UTF-8-Kennung (BOM): sie wirkt nicht, aber Umlaute, die "
                       "sp\xE4ter hinzukommen, w\xFC" "rden falsch gelesen" + howto,
                       std::size_t(-1), "encoding-bom"};
    return std::nullopt;
}

} // namespace

// Tells whether a control of this kind takes the attribute. An attribute missing from the table is
// read by no kind.
bool reads(Kind kind, std::string_view attribute)
{
    const AttributeInfo *r = ruleOf(attribute);
    if (!r)
        return false;
    // An empty set of kinds stands for an attribute that isn't tied to a kind, so it holds even
    // for an unrecognised tag; that is why this comes before the test of the kind.
    if (r->kinds == 0)
        return true;
    return kind != Kind::Unrecognised && (r->kinds & bit(kind));
}

// Suggests the table's attribute closest to a misspelled name, or returns an empty string when
// none is close enough.
std::string nearestattribute(std::string_view name)
{
    std::string best;
    // Starting at 3 admits distances up to 2. The second condition asks for less than half of the
    // longer name: with four characters a distance of 1 passes (2 < 4) and 2 does not (4 < 4), so
    // short names don't attract unrelated suggestions.
    std::size_t bestDistance = 3;
    for (const AttributeInfo &r : attributeinfos()) {
        const std::size_t d = util::distanceNoCase(name, r.name);
        // The strict comparison keeps the earlier table entry when two are equally close.
        if (d < bestDistance && d * 2 < std::max(name.size(), r.name.size())) {
            bestDistance = d;
            // The table holds the item attribute without its number, but a bare "newitem" is never
            // read, so the suggestion shows the first usable spelling.
            best = r.name == "newitem" ? "newitem1" : std::string(r.name);
        }
    }
    return best;
}

// Does for the word of a tag what nearestattribute does for attribute names, with the same limits.
std::string nearestkind(std::string_view word)
{
    // A kind left out of this list is never suggested, so a new one has to be added here too.
    static constexpr Kind kinds[] = {Kind::Label, Kind::Edit,     Kind::Bevel,    Kind::Memo,
                                     Kind::Panel, Kind::CheckBox, Kind::ComboBox, Kind::Button};
    std::string best;
    std::size_t bestDistance = 3;
    for (Kind k : kinds) {
        const std::string_view kw = kindword(k);
        const std::size_t d = util::distanceNoCase(word, kw);
        if (d < bestDistance && d * 2 < std::max(word.size(), kw.size())) {
            bestDistance = d;
            best = kw;
        }
    }
    return best;
}

// ---- the text rules

namespace {
// The word a tag begins with, as the finding about an unrecognised tag quotes it.
std::string_view leadingWord(std::string_view tag)
{
    // Stops at the first character that is no ASCII letter or digit; a tag that begins with a
    // blank therefore gives an empty word.
    std::size_t n = 0;
    while (n < tag.size() && ((tag[n] >= 'a' && tag[n] <= 'z') || (tag[n] >= 'A' && tag[n] <= 'Z') ||
                              (tag[n] >= '0' && tag[n] <= '9')))
        ++n;
    return tag.substr(0, n);
}

// Spelled out as ranges so that the result depends neither on the locale nor on the sign of a byte
// beyond ASCII.
bool isNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Where an attribute starts: "=\"" with a name right before it, as TagAttributes reads it.
std::size_t nameStart(std::string_view tag, std::size_t eq)
{
    // Walks back from the equals sign over name characters. In a tag reading edit name="x" the
    // sign is at 9 and the result is 5; a result equal to eq means that no name stands there.
    std::size_t start = eq;
    while (start > 0 && isNameChar(tag[start - 1]))
        --start;
    return start;
}

// Words the finding for an unrecognised tag: what is wrong with its word, then what its attributes
// act on instead. The result has no closing full stop, because foldfollowons may append further
// clauses that begin with a semicolon.
std::string unknownTagText(const MaskSource &src, const std::vector<TagFacts> &tags, const TagFacts &t)
{
    std::string text;
    const std::string_view word = leadingWord(t.text);
    std::size_t blank = 0;
    while (blank < t.text.size() && (t.text[blank] == ' ' || t.text[blank] == '\t' || t.text[blank] == '\r' ||
                                     t.text[blank] == '\n'))
        ++blank;
    // In "< edit" the word is empty only because of the blank. The kind is looked up again behind
    // it, and only if that succeeds is the blank named as the cause.
    if (word.empty() && blank > 0 && kindOf(t.text.substr(blank)) != Kind::Unrecognised) {
        text = "unbekannter Tag: vor " + quoted(leadingWord(t.text.substr(blank))) +
               " steht ein Leerzeichen oder Zeilenumbruch, das Wort muss gleich nach \"<\" stehen";
    } else {
        // Without a leading word the first 12 bytes stand in for it, and \x85, the ellipsis of
        // Windows-1252, marks that more followed.
        const std::string_view shown = word.empty() ? t.text.substr(0, std::min<std::size_t>(t.text.size(), 12)) : word;
        text = "unbekannter Tag " + quoted(std::string(shown) + (word.empty() && t.text.size() > 12 ? "\x85" : ""));
        if (const std::string near = nearestkind(word); !word.empty() && !near.empty())
            text += "; meinten Sie " + quoted(near) + "?";
    }
    // After a suggestion the question mark already ends the sentence.
    if (!text.ends_with('?'))
        text += '.';
    if (t.actsOn == Kind::Unrecognised)
        return text + " Er macht kein Steuerelement, und es gibt noch keins, auf das er wirken k\xF6nnte; "
                      "nur seine Tabellenzeilen, \"parenth\" und \"parentw\" wirken";
    // Safe to index only after the return above: the tag acts on a control here, so an earlier tag
    // made it.
    const TagFacts &maker = tags[t.actsOnTag];
    const auto name = TagAttributes(maker.text).find("name");
    // The tag's start counts in the text without comments and has to be mapped back to the file
    // before a line number can be taken from it.
    const auto [line, column] = src.lineColumn(src.fileOffset(maker.start));
    return text + " Er macht kein Steuerelement; seine Attribute wirken auf das vorige Steuerelement " +
           (name && !name->empty() ? quoted(*name) + " " : std::string()) + "(" + std::string(kindword(t.actsOn)) +
           ", Zeile " + std::to_string(line) + ") und \xE4ndern es";
}
} // namespace

// Gathers the lesser findings of an unrecognised tag into its own finding, so that one misspelled
// word doesn't fill the list. Works in place and keeps the order of what remains.
void foldfollowons(std::vector<Finding> &findings)
{
    std::unordered_map<std::size_t, std::size_t> unknown; // tag -> its finding
    // Findings are remembered by index, not by pointer; the indices stay valid until the list is
    // closed up at the end.
    for (std::size_t i = 0; i < findings.size(); ++i)
        if (findings[i].code == "unknown-tag")
            unknown[findings[i].tag] = i;
    if (unknown.empty())
        return;
    std::unordered_map<std::size_t, std::vector<std::string>> passed; // tag -> attributes passed over
    std::unordered_map<std::size_t, int> folded;
    std::vector<bool> drop(findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding &f = findings[i];
        // Errors stand on their own: each stops the mask or the save by itself.
        if (f.severity == Severity::Error || !unknown.count(f.tag))
            continue;
        drop[i] = true;
        ++folded[f.tag];
        if (f.code == "attribute-not-read") {
            // Takes the attribute's name out of the message, with its quotes, as the first quoted
            // piece. The text of "attribute-not-read" must therefore go on naming the attribute
            // before it quotes anything else.
            const std::size_t open = f.text.find('"'), close = f.text.find('"', open + 1);
            passed[f.tag].push_back(f.text.substr(open, close - open + 1));
        }
    }
    // The map's order is arbitrary but does no harm, since each round changes just the text of its
    // own finding.
    for (const auto &[tag, index] : unknown) {
        if (!folded.count(tag))
            continue;
        std::string &text = findings[index].text;
        const auto &names = passed[tag];
        if (!names.empty()) {
            // The literal is split because the b after \xFC would otherwise be read as another
            // digit of the hex escape.
            text += "; dort \xFC" "bergangen: ";
            for (std::size_t k = 0; k < names.size(); ++k)
                text += (k ? ", " : "") + names[k];
        }
        // Counts the folded findings not already listed by name: with three folded, one of them an
        // attribute passed over, the text speaks of two more.
        if (const int others = folded[tag] - int(names.size()); others > 0)
            text += "; " + std::to_string(others) + (others == 1 ? " weitere Folge" : " weitere Folgen") +
                    " dieses Tags hier nicht einzeln genannt";
    }
    std::size_t k = 0;
    // Closes the gaps: k counts the findings kept so far, and one is moved only when something
    // before it was dropped. With the second of three dropped, the third moves to index 1 and k
    // ends at 2. The comparison also avoids moving a finding onto itself.
    for (std::size_t i = 0; i < findings.size(); ++i)
        if (!drop[i] && k++ != i)
            findings[k - 1] = std::move(findings[i]);
    findings.resize(k);
}

// Applies the text rules and returns the findings with those about the whole file first, then tag
// by tag. `tags` must be in the order of the text, as a finding's tag number is simply the
// position in this list.
std::vector<Finding> checktext(const MaskSource &src, const std::vector<TagFacts> &tags,
                               std::optional<std::size_t> unclosedTag)
{
    std::vector<Finding> out;
    // The increment at the top of the loop wraps this to 0 for the first tag. Both lambdas below
    // hold it by reference and so stamp each finding with the tag being looked at.
    std::size_t tagIndex = std::size_t(-1);
    // Callers hand over a piece of the text itself rather than a copy, because the place in the
    // file is worked out from that view.
    auto warn = [&](std::string_view at, const char *code, std::string text) {
        out.push_back({src.fileOffsetOf(at), Severity::Warning, std::move(text), tagIndex, code});
    };
    auto error = [&](std::string_view at, const char *code, std::string text) {
        out.push_back({src.fileOffsetOf(at), Severity::Error, std::move(text), tagIndex, code});
    };

    if (auto encoding = encodingFinding(src))
        out.push_back(std::move(*encoding));
    // This offset already counts in the file, while that of the unclosed tag below still has to be
    // mapped.
    if (auto open = src.unclosedComment())
        out.push_back({*open, Severity::Warning,
                       "\"{\" ohne \"}\": der ganze Rest der Datei ist Kommentar und wird nicht gelesen",
                       std::size_t(-1), "unclosed-comment"});
    if (unclosedTag)
        out.push_back({src.fileOffset(*unclosedTag), Severity::Warning,
                       "\"<\" ohne \">\": der Rest der Datei wird nicht gelesen", std::size_t(-1), "unclosed-tag"});

    struct FieldUse {
        std::string_view at;
    };
    // The key is folded because the database takes NAME and name as one column when they are
    // unquoted.
    std::unordered_map<std::string, FieldUse> fields; // folded column name -> first tag
    for (const TagFacts &t : tags) {
        ++tagIndex;
        const TagAttributes attrs(t.text);
        const std::string_view tagAt = std::string_view(src.clean()).substr(t.start, 1);
        // Findings about an attribute point at its name.
        auto nameOf = [&attrs](std::string_view name) {
            for (const TagAttributes::Attribute &a : attrs.all())
                if (util::equalsNoCase(a.name, name))
                    return a.name;
            // An empty view has no place in the text, so nameOf is asked only for attributes
            // already known to be present.
            return std::string_view();
        };
        if (t.kind == Kind::Unrecognised)
            error(tagAt, "unknown-tag", unknownTagText(src, tags, t));

        // Quotes and repeated names, over every place an attribute starts, as the lookup reads them.
        std::unordered_map<std::string, TagAttributes::Attribute> first;
        // Looks at the raw text instead of attrs.all(), going on one character behind each hit, so
        // that starts lying inside another attribute's value are seen as well.
        for (std::size_t eq = t.text.find("=\""); eq != std::string_view::npos; eq = t.text.find("=\"", eq + 1)) {
            const std::size_t start = nameStart(t.text, eq);
            if (start == eq)
                continue;
            const std::string_view name = t.text.substr(start, eq - start);
            const std::string_view quote = t.text.substr(eq + 1, 1);
            const std::size_t close = t.text.find('"', eq + 2);
            const std::string_view value =
                close == std::string_view::npos ? std::string_view() : t.text.substr(eq + 2, close - eq - 2);
            // With no further quote in the tag there is nothing to delimit a value, hence the
            // empty one set above.
            if (close == std::string_view::npos) {
                error(quote, "unclosed-quote",
                      "Anf\xFChrungszeichen nicht geschlossen: nach " + quoted(std::string(name) + "=\"") +
                          " folgt bis zum Ende des Tags kein \" mehr, der Wert ist leer");
            } else if (close > eq + 2 && t.text[close - 1] == '=' && nameStart(t.text, close - 1) < close - 1 &&
                       (nameStart(t.text, close - 1) == 0 || !isNameChar(t.text[nameStart(t.text, close - 1) - 1]))) {
                // The quote that ends this value opens the next attribute: this one's own closing quote is missing.
                const std::size_t next = nameStart(t.text, close - 1);
                // In text="abc color="5" the value of text ends at the quote that opens color, so
                // it reads abc color= and ends in an equals sign with a name before it. That
                // pattern is what gives the missing quote away.
                error(quote, "unclosed-quote",
                      "Anf\xFChrungszeichen nicht geschlossen: der Wert von " + quoted(name) +
                          " reicht bis zum Anf\xFChrungszeichen von " +
                          quoted(t.text.substr(next, close - 1 - next)) + " und lautet " + quoted(value));
            }
            // try_emplace leaves an existing entry alone, so the map keeps the first occurrence,
            // and a third one is again compared with the first. Names are folded: Text and text
            // count as the same attribute.
            const auto [it, fresh] = first.try_emplace(util::foldedAscii(name), TagAttributes::Attribute{name, value});
            if (!fresh) {
                const auto [line, column] = src.lineColumn(src.fileOffsetOf(it->second.name));
                warn(name, "attribute-twice",
                     "Attribut " + quoted(name) + " steht zweimal in diesem Tag: es gilt das erste (" +
                         quoted(it->second.value) + ", Zeile " + std::to_string(line) + "), dieses (" + quoted(value) +
                         ") wird \xFC" "bergangen");
            }
        }

        // With newitem1, newitem2 and newitem4 this ends at 2; newitem4 is then reported below as
        // standing behind the missing newitem3.
        int lastItem = 0; // the items the builder reads: 1, 2, ... up to the first gap
        while (attrs.find("newitem" + std::to_string(lastItem + 1)))
            ++lastItem;

        for (const TagAttributes::Attribute &a : attrs.all()) {
            const AttributeInfo *rule = ruleOf(a.name);
            if (!rule) {
                std::string text = "Attribut " + quoted(a.name) + " wird von keinem Steuerelement gelesen";
                const std::string near = nearestattribute(a.name);
                if (!near.empty())
                    text += "; meinten Sie " + quoted(near) + "?";
                // A misspelled "field" on a field without one: what is typed there is never stored.
                const bool valueField = t.kind == Kind::Edit || t.kind == Kind::Memo || t.kind == Kind::CheckBox ||
                                        t.kind == Kind::ComboBox;
                // Raised to an error only if this tag itself makes a control that holds a value
                // and no correctly spelled "field" is there to store it.
                if (near == "field" && valueField && !attrs.find("field"))
                    error(a.name, "field-misspelled", text + " Ohne \"field\" wird der Wert nie gespeichert");
                else
                    warn(a.name, "unknown-attribute", text);
                continue;
            }
            // itemNumber gives 0 for anything that is no item, so other attributes fall through.
            // Going on to the next attribute keeps an item to one finding.
            if (const int item = itemNumber(a.name); item > lastItem + 1 && t.actsOn == Kind::ComboBox) {
                warn(a.name, "item-after-gap",
                     "Eintrag " + quoted(a.name) + " steht nach einer L\xFC" "cke (newitem" +
                         std::to_string(lastItem + 1) + " fehlt) und wird nicht gelesen");
                continue;
            }
            // The six names exempted here work without a control: the builder sets the window's
            // outer size and fills its table rows before it leaves such a tag.
            if (t.actsOn == Kind::Unrecognised && rule->name != "parenth" && rule->name != "parentw" &&
                rule->name != "name" && rule->name != "params" && rule->name != "field" && rule->name != "default")
                continue; // said once for the tag: it acts on no control
            if (rule->kinds != 0 && !reads(t.actsOn, a.name)) {
                warn(a.name, "attribute-not-read",
                     "Attribut " + quoted(a.name) + " wirkt nicht auf " +
                         (t.actsOn == Kind::Unrecognised
                              ? std::string("einen unbekannten Tag ohne Steuerelement")
                              : "ein Steuerelement der Art " + quoted(kindword(t.actsOn))) +
                         " und wird \xFC" "bergangen");
                continue;
            }
            switch (rule->type) {
            case AttributeType::Integer:
            case AttributeType::Colour:
                // Only a value that can't be converted is reported; whether a valid number suits
                // the attribute isn't judged at this point.
                if (!util::strtoint(a.value))
                    warn(a.name, "not-integer",
                         "Attribut " + quoted(a.name) + ": " + quoted(a.value) +
                             " ist keine g\xFCltige Ganzzahl und wirkt als 0");
                break;
            case AttributeType::Flag:
                if (a.value != "0" && a.value != "1")
                    warn(a.name, "not-flag",
                         "Attribut " + quoted(a.name) + ": " + quoted(a.value) +
                             " ist weder \"0\" noch \"1\" und wirkt als \"0\" (nein)");
                break;
            case AttributeType::Align: {
                static constexpr std::string_view words[] = {"top", "bottom", "client", "left", "right"};
                // The comparison is exact, as in the builder, so "Top" is reported although it
                // differs only in case.
                if (std::find(std::begin(words), std::end(words), a.value) == std::end(words))
                    warn(a.name, "align-word",
                         "Attribut \"align\": " + quoted(a.value) +
                             " ist keins von \"top\", \"bottom\", \"client\", \"left\", \"right\" "
                             "(klein geschrieben) und wirkt nicht");
                break;
            }
            case AttributeType::Text:
                break;
            }
        }

        const TagFindings sink{src, out, tagIndex};
        checkvalues(t, attrs, lastItem, sink);
        checkquotes(t, sink);

        // An empty "params" is treated like a missing one.
        if (const auto params = attrs.find("params"); params && !params->empty()) {
            if (*params != "date")
                warn(nameOf("params"), "params-unknown",
                     "\"params\" " + quoted(*params) + " ist unbekannt (bekannt ist nur \"date\") und wirkt nicht");
            else if (t.actsOn != Kind::Edit)
                warn(nameOf("params"), "params-date-kind",
                     "\"params\" \"date\" wirkt nur bei Eingabefeldern (edit), nicht bei " +
                         (t.actsOn == Kind::Unrecognised ? std::string("einem unbekannten Tag")
                                                         : quoted(kindword(t.actsOn))));
        }
        // Uses the kind of the tag itself, not the control it acts on: an unrecognised tag makes
        // no field of its own and must not be reported as one.
        const bool valueKind = t.kind == Kind::Edit || t.kind == Kind::Memo || t.kind == Kind::CheckBox ||
                               t.kind == Kind::ComboBox;
        const auto tagName = attrs.find("name");
        const bool named = tagName && !tagName->empty();
        const auto field = attrs.find("field");
        // The branches of this chain exclude each other, so a field whose value is never stored is
        // reported once. A missing "field" is put down to "unique" first, and to "default" or
        // "required" only after that.
        if (valueKind && named && field && field->empty()) {
            // What the clerk types there is lost: an error, not a warning.
            error(nameOf("field"), "field-empty",
                  "\"field\" ist leer: der Wert von " + quoted(*tagName) +
                      " wird nie gespeichert (field=\"SPALTE\" nennt die Spalte in PATIENTEN)");
        } else if (named && !field && attrs.flag("unique") &&
                   (t.kind == Kind::Edit || t.kind == Kind::ComboBox)) {
            warn(nameOf("unique"), "unique-unbound",
                 quoted(*tagName) + " hat unique=\"1\", aber kein \"field\": sein Wert wird nie gespeichert, also "
                                    "auch nie verglichen (field=\"SPALTE\" nennt die Spalte in PATIENTEN)");
        } else if (valueKind && named && !field && (attrs.find("default") || attrs.flag("required"))) {
            // Points at the tag's start, as there is no "field" to point at.
            warn(tagAt, "field-missing",
                 quoted(*tagName) + " hat " + (attrs.find("default") ? "\"default\"" : "required=\"1\"") +
                     ", aber kein \"field\": sein Wert wird nie gespeichert (field=\"SPALTE\" nennt die Spalte "
                     "in PATIENTEN)");
        }
        // A name refused here is not entered in `fields`, so a repetition of it is reported as not
        // plain again, not as a second use.
        if (field && !field->empty() && !util::isPlainIdentifier(*field)) {
            // Never put into a statement: every save with this mask would fail.
            error(nameOf("field"), "field-not-plain",
                  "\"field\" " + quoted(*field) +
                      " ist kein einfacher Spaltenname (ein Buchstabe, dann Buchstaben, Ziffern, "
                      "\"_\" oder \"$\"): das Speichern lehnt die Maske ab");
        } else if (field && !field->empty()) {
            if (t.actsOn == Kind::Edit && t.kind == Kind::Edit && named && !attrs.find("maxlength"))
                warn(nameOf("field"), "edit-without-maxlength",
                     "Eingabefeld " + quoted(*tagName) + " an Spalte " + quoted(*field) +
                         " ohne \"maxlength\": die Eingabe ist unbegrenzt, ein zu langer Text "
                         "scheitert erst beim Speichern");
            if (auto [it, fresh] = fields.try_emplace(util::foldedAscii(*field), FieldUse{nameOf("field")}); !fresh) {
                const auto [line, column] = src.lineColumn(src.fileOffsetOf(it->second.at));
                // The statement names the column twice: every save fails.
                error(nameOf("field"), "field-twice",
                      "Spalte " + quoted(*field) + " wird schon in Zeile " + std::to_string(line) +
                          " beschrieben: die Zuweisungsliste nennt sie zweimal, jedes Speichern scheitert");
            } else if (!named) {
                // For an unrecognised tag nothing is added, since its own finding already says
                // that it makes no control.
                if (t.kind != Kind::Unrecognised)
                    error(nameOf("field"), "field-without-name",
                          "\"field\" ohne \"name\": das Steuerelement hat keinen Namen, "
                          "sein Wert wird nie gespeichert");
            } else if (t.actsOn == Kind::Label || t.actsOn == Kind::Panel || t.actsOn == Kind::Button ||
                       t.actsOn == Kind::Bevel) {
                // Goes by the control acted on, so it also covers an unrecognised tag that
                // follows, say, a label.
                warn(nameOf("field"), "field-without-value",
                     "\"field\" bei " + quoted(kindword(t.actsOn)) +
                         ": dieses Steuerelement hat keinen Wert, die Spalte wird nie beschrieben");
            }
        }
    }
    // Nothing at all for the window: no field, and every save fails.
    if (tags.empty())
        out.push_back({0, Severity::Error,
                       "die Maske beschreibt kein Steuerelement (die Datei ist leer oder nur Kommentar): das Fenster "
                       "zeigt keine Felder, und jedes Speichern scheitert",
                       std::size_t(-1), "mask-empty"});
    // The list is returned unfolded and in the order found, not sorted by place in the file.
    return out;
}

} // namespace mask
