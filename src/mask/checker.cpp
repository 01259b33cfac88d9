#include "mask/checker.h"

#include "mask/maskfile.h"
#include "util/ascii.h"
#include "util/assignments.h"
#include "util/errors.h"
#include "util/strtoint.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace mask {

// ---- positions

MaskSource::MaskSource(std::string raw) : raw_(std::move(raw))
{
    normalized_ = normalizelines(raw_, &fromNormalized_);
    CommentTrace trace;
    clean_ = removecomments(normalized_, &trace);
    fromClean_ = std::move(trace.origin);
    if (trace.unclosed)
        unclosedComment_ = fromNormalized_[*trace.unclosed];
    lineStarts_.push_back(0);
    for (std::size_t i = 0; i < raw_.size(); ++i) {
        if (raw_[i] == '\r' && i + 1 < raw_.size() && raw_[i + 1] == '\n')
            ++i;
        if (raw_[i] == '\r' || raw_[i] == '\n')
            lineStarts_.push_back(i + 1);
    }
}

std::size_t MaskSource::fileOffset(std::size_t cleanIndex) const
{
    if (cleanIndex >= fromClean_.size())
        return raw_.size();
    return fromNormalized_[fromClean_[cleanIndex]];
}

std::pair<int, int> MaskSource::lineColumn(std::size_t offset) const
{
    const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    const std::size_t line = std::size_t(it - lineStarts_.begin());
    return {int(line), int(offset - lineStarts_[line - 1] + 1)};
}

// ---- what each kind reads

namespace {
enum Type { Text, Integer, Flag, Align };

struct AttributeRule {
    std::string_view name;
    Type type;
    unsigned kinds; // bit per Kind; 0: every tag
};

constexpr unsigned bit(Kind k) { return 1u << unsigned(k); }
constexpr unsigned windowed = bit(Kind::Edit) | bit(Kind::Memo) | bit(Kind::Panel) | bit(Kind::CheckBox) |
                              bit(Kind::ComboBox) | bit(Kind::Button);
constexpr unsigned coloured = bit(Kind::Label) | bit(Kind::Panel) | bit(Kind::Button) | bit(Kind::Edit) |
                              bit(Kind::Memo) | bit(Kind::CheckBox) | bit(Kind::ComboBox);

constexpr std::array<AttributeRule, 32> rules{{
    {"parent", Text, 0},      {"parenth", Integer, 0},   {"parentw", Integer, 0},
    {"name", Text, 0},        {"params", Text, 0},       {"field", Text, 0},
    {"default", Text, 0},     {"top", Integer, 0},       {"left", Integer, 0},
    {"height", Integer, 0},   {"width", Integer, 0},     {"hint", Text, 0},
    {"showhint", Flag, 0},    {"enabled", Flag, 0},      {"visible", Flag, 0},
    {"align", Align, 0},      {"tabstop", Flag, windowed}, {"taborder", Integer, windowed},
    {"caption", Text, bit(Kind::Label) | bit(Kind::Panel) | bit(Kind::CheckBox) | bit(Kind::Button)},
    {"color", Integer, coloured}, {"fontcolor", Integer, coloured}, {"fontsize", Integer, coloured},
    {"bold", Integer, coloured},
    {"raised", Integer, bit(Kind::Panel) | bit(Kind::Button) | bit(Kind::Bevel)},
    {"text", Text, bit(Kind::Edit) | bit(Kind::Memo) | bit(Kind::ComboBox)},
    {"readonly", Flag, bit(Kind::Edit) | bit(Kind::Memo)},
    {"flat", Flag, bit(Kind::Edit)},          {"maxlength", Integer, bit(Kind::Edit)},
    {"info", Text, bit(Kind::Edit)},          {"dropdownlist", Integer, bit(Kind::ComboBox)},
    {"required", Flag, bit(Kind::Edit) | bit(Kind::Memo) | bit(Kind::CheckBox) | bit(Kind::ComboBox)},
    {"newitem", Text, bit(Kind::ComboBox)}, // followed by 1, 2, 3, ...
}};

// The item number of a "newitem" attribute as the builder spells it (no leading
// zeros), or 0 when the name is no item attribute it could ever read.
int itemNumber(std::string_view name)
{
    if (name.size() <= 7 || !util::equalsNoCase(name.substr(0, 7), "newitem"))
        return 0;
    const std::string_view digits = name.substr(7);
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

const AttributeRule *ruleOf(std::string_view name)
{
    if (itemNumber(name) > 0)
        return &rules.back();
    for (const AttributeRule &r : rules)
        if (r.name != "newitem" && util::equalsNoCase(r.name, name))
            return &r;
    return nullptr;
}

std::size_t distance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diag + (util::lowerAscii(a[i - 1]) == util::lowerAscii(b[j - 1]) ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

} // namespace

std::string quoted(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    out += s;
    out += '"';
    return out;
}

std::string_view kindword(Kind kind)
{
    switch (kind) {
    case Kind::Label: return "label";
    case Kind::Edit: return "edit";
    case Kind::Bevel: return "bevel";
    case Kind::Memo: return "memo";
    case Kind::Panel: return "panel";
    case Kind::CheckBox: return "checkbox";
    case Kind::ComboBox: return "combobox";
    case Kind::Button: return "button";
    case Kind::Unrecognised: break;
    }
    return "";
}

bool reads(Kind kind, std::string_view attribute)
{
    const AttributeRule *r = ruleOf(attribute);
    if (!r)
        return false;
    if (r->kinds == 0)
        return true;
    return kind != Kind::Unrecognised && (r->kinds & bit(kind));
}

std::string nearestattribute(std::string_view name)
{
    std::string best;
    std::size_t bestDistance = 3;
    for (const AttributeRule &r : rules) {
        const std::size_t d = distance(name, r.name);
        if (d < bestDistance && d * 2 < std::max(name.size(), r.name.size())) {
            bestDistance = d;
            best = r.name == "newitem" ? "newitem1" : std::string(r.name);
        }
    }
    return best;
}

std::vector<TagFacts> readtags(const MaskSource &src, std::optional<std::size_t> *unclosedTag)
{
    std::vector<TagFacts> out;
    TagReader reader(src.clean());
    Kind current = Kind::Unrecognised;
    std::size_t maker = std::size_t(-1);
    while (auto tag = reader.next()) {
        TagFacts f;
        f.start = reader.tagStart();
        f.text = *tag;
        f.kind = kindOf(*tag);
        if (f.kind != Kind::Unrecognised) {
            current = f.kind;
            maker = out.size();
        }
        f.actsOn = current;
        f.actsOnTag = maker;
        out.push_back(f);
    }
    if (unclosedTag)
        *unclosedTag = reader.unclosed();
    return out;
}

// ---- the text rules

std::vector<Finding> checktext(const MaskSource &src, const std::vector<TagFacts> &tags,
                               std::optional<std::size_t> unclosedTag)
{
    std::vector<Finding> out;
    std::size_t tagIndex = std::size_t(-1);
    auto warn = [&](std::string_view at, std::string text) {
        out.push_back({src.fileOffsetOf(at), Severity::Warning, std::move(text), tagIndex});
    };
    auto error = [&](std::string_view at, std::string text) {
        out.push_back({src.fileOffsetOf(at), Severity::Error, std::move(text), tagIndex});
    };

    if (auto open = src.unclosedComment())
        out.push_back({*open, Severity::Warning,
                       "\"{\" ohne \"}\": der ganze Rest der Datei ist Kommentar und wird nicht gelesen"});
    if (unclosedTag)
        out.push_back({src.fileOffset(*unclosedTag), Severity::Warning,
                       "\"<\" ohne \">\": der Rest der Datei wird nicht gelesen"});

    struct FieldUse {
        std::string_view at;
    };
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
            return std::string_view();
        };
        if (t.kind == Kind::Unrecognised) {
            if (t.actsOn == Kind::Unrecognised)
                warn(tagAt, "unbekannter Tag: es gibt noch kein Steuerelement, auf das er wirken k\xF6nnte; "
                            "nur seine Tabellenzeilen, \"parenth\" und \"parentw\" wirken");
            else {
                const TagFacts &maker = tags[t.actsOnTag];
                const auto name = TagAttributes(maker.text).find("name");
                const auto [line, column] = src.lineColumn(src.fileOffset(maker.start));
                warn(tagAt, "unbekannter Tag: er wirkt auf das Steuerelement " +
                                (name && !name->empty() ? quoted(*name) + " " : std::string()) + "(" +
                                std::string(kindword(t.actsOn)) + ", Zeile " + std::to_string(line) +
                                ") und \xE4ndert es mit seinen Attributen");
            }
        }

        int lastItem = 0; // the items the builder reads: 1, 2, ... up to the first gap
        while (attrs.find("newitem" + std::to_string(lastItem + 1)))
            ++lastItem;

        for (const TagAttributes::Attribute &a : attrs.all()) {
            const AttributeRule *rule = ruleOf(a.name);
            if (!rule) {
                std::string text = "Attribut " + quoted(a.name) + " wird von keinem Steuerelement gelesen";
                if (const std::string near = nearestattribute(a.name); !near.empty())
                    text += "; meinten Sie " + quoted(near) + "?";
                warn(a.name, text);
                continue;
            }
            if (const int item = itemNumber(a.name); item > lastItem + 1 && t.actsOn == Kind::ComboBox) {
                warn(a.name, "Eintrag " + quoted(a.name) + " steht nach einer L\xFC" "cke (newitem" +
                                 std::to_string(lastItem + 1) + " fehlt) und wird nicht gelesen");
                continue;
            }
            if (t.actsOn == Kind::Unrecognised && rule->name != "parenth" && rule->name != "parentw" &&
                rule->name != "name" && rule->name != "params" && rule->name != "field" && rule->name != "default")
                continue; // said once for the tag: it acts on no control
            if (rule->kinds != 0 && !reads(t.actsOn, a.name)) {
                warn(a.name, "Attribut " + quoted(a.name) + " wirkt nicht auf " +
                                 (t.actsOn == Kind::Unrecognised
                                      ? std::string("einen unbekannten Tag ohne Steuerelement")
                                      : "ein Steuerelement der Art " + quoted(kindword(t.actsOn))) +
                                 " und wird \xFC" "bergangen");
                continue;
            }
            switch (rule->type) {
            case Integer:
                if (!util::strtoint(a.value))
                    warn(a.name, "Attribut " + quoted(a.name) + ": " + quoted(a.value) +
                                     " ist keine g\xFCltige Ganzzahl und wirkt als 0");
                break;
            case Flag:
                if (a.value != "0" && a.value != "1")
                    warn(a.name, "Attribut " + quoted(a.name) + ": " + quoted(a.value) +
                                     " ist weder \"0\" noch \"1\" und wirkt als \"0\" (nein)");
                break;
            case Align: {
                static constexpr std::string_view words[] = {"top", "bottom", "client", "left", "right"};
                if (std::find(std::begin(words), std::end(words), a.value) == std::end(words))
                    warn(a.name, "Attribut \"align\": " + quoted(a.value) +
                                     " ist keins von \"top\", \"bottom\", \"client\", \"left\", \"right\" "
                                     "(klein geschrieben) und wirkt nicht");
                break;
            }
            case Text:
                break;
            }
        }

        // Drop-down list: a reset value that is no item leaves the selection as it is.
        if (t.actsOn == Kind::ComboBox && attrs.integer("dropdownlist") == 1) {
            const auto def = attrs.find("default");
            bool listed = false, emptyItem = false;
            for (int n = 1; n <= lastItem; ++n) {
                const auto item = attrs.find("newitem" + std::to_string(n));
                listed = listed || (def && item == def);
                emptyItem = emptyItem || (item && item->empty());
            }
            if (def && !listed && t.kind == Kind::ComboBox)
                warn(nameOf("default"),
                     "\"default\" " + quoted(*def) +
                         " ist kein Eintrag der Liste: \"Neu\" und das Speichern lassen die Auswahl, wie sie ist");
            // A list that nothing resets carries one patient's value over to the next unseen.
            const auto name = attrs.find("name");
            if (!def && !emptyItem && t.kind == Kind::ComboBox && name && !name->empty())
                warn(tagAt, "Auswahlliste " + quoted(*name) +
                                " ohne \"default\" aus ihren Eintr\xE4gen und ohne leeren Eintrag: nach dem "
                                "Speichern und nach \"Neu\" bleibt der Wert des vorigen Patienten stehen");
        }

        if (const auto params = attrs.find("params"); params && !params->empty()) {
            if (*params != "date")
                warn(nameOf("params"), "\"params\" " + quoted(*params) +
                                  " ist unbekannt (bekannt ist nur \"date\") und wirkt nicht");
            else if (t.actsOn != Kind::Edit)
                warn(nameOf("params"), "\"params\" \"date\" wirkt nur bei Eingabefeldern (edit), nicht bei " +
                                  (t.actsOn == Kind::Unrecognised ? std::string("einem unbekannten Tag")
                                                                  : quoted(kindword(t.actsOn))));
        }
        if (const auto field = attrs.find("field"); field && !field->empty() && !util::isPlainIdentifier(*field)) {
            // Never put into a statement: every save with this mask would fail.
            error(nameOf("field"), "\"field\" " + quoted(*field) +
                                       " ist kein einfacher Spaltenname (ein Buchstabe, dann Buchstaben, Ziffern, "
                                       "\"_\" oder \"$\"): das Speichern lehnt die Maske ab");
        } else if (field && !field->empty()) {
            const auto name = attrs.find("name");
            if (t.actsOn == Kind::Edit && t.kind == Kind::Edit && name && !name->empty() && !attrs.find("maxlength"))
                warn(nameOf("field"), "Eingabefeld " + quoted(*name) + " an Spalte " + quoted(*field) +
                                          " ohne \"maxlength\": die Eingabe ist unbegrenzt, ein zu langer Text "
                                          "scheitert erst beim Speichern");
            if (auto [it, fresh] = fields.try_emplace(util::foldedAscii(*field), FieldUse{nameOf("field")}); !fresh) {
                const auto [line, column] = src.lineColumn(src.fileOffsetOf(it->second.at));
                warn(nameOf("field"), "Spalte " + quoted(*field) + " wird schon in Zeile " + std::to_string(line) +
                                 " beschrieben: die Zuweisungsliste nennt sie zweimal");
            } else if (!attrs.find("name") || attrs.find("name")->empty()) {
                if (t.kind != Kind::Unrecognised)
                    warn(nameOf("field"), "\"field\" ohne \"name\": das Steuerelement hat keinen Namen, "
                                 "sein Wert wird nie gespeichert");
            } else if (t.actsOn == Kind::Label || t.actsOn == Kind::Panel || t.actsOn == Kind::Button ||
                       t.actsOn == Kind::Bevel) {
                warn(nameOf("field"), "\"field\" bei " + quoted(kindword(t.actsOn)) +
                                 ": dieses Steuerelement hat keinen Wert, die Spalte wird nie beschrieben");
            }
        }
    }
    return out;
}

std::string formatfindings(const MaskSource &src, std::string_view fileName, std::vector<Finding> findings)
{
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding &a, const Finding &b) { return a.offset < b.offset; });
    std::string out;
    int errors = 0, warnings = 0;
    for (const Finding &f : findings) {
        const auto [line, column] = src.lineColumn(f.offset);
        out += std::string(fileName) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
        out += f.severity == Severity::Error ? "Fehler: " : "Warnung: ";
        out += f.text;
        out += '\n';
        (f.severity == Severity::Error ? errors : warnings)++;
    }
    out += std::to_string(errors) + " Fehler, " + std::to_string(warnings) + " Warnungen\n";
    return out;
}

} // namespace mask
