/*
 * Holds the table of known settings and answers from it: the rule for a key, the problems in a
 * settings file, and the origin of each effective value. readini() turns a file's bytes into
 * entries with their line numbers, and both checksettings() and effectivesettings() work on those
 * entries instead of on QSettings. The check compares each entry with its rule and words its
 * findings in German, with nearest() and suggestion() supplying the hint for a misspelt name. A
 * new row in the table is picked up by the lookup, the check and the listing without further code,
 * except where a key needs its own wording or its own set of values.
 */
#include "control/settingsrules.h"

#include "util/ascii.h"
#include "util/strtoint.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace control {

namespace {
// Returns a view into the caller's text, without copying. Only the end loses '\r', which makes
// files with CRLF line ends read like those with LF.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The known name nearest to `name` (at most `apart` letters apart), or "".
std::string nearest(std::string_view name, const std::vector<std::string_view> &known, std::size_t apart = 2)
{
    std::string best;
    // Starting one above the limit lets the single "less than" do two jobs: names further away
    // than `apart` never win, and of two equally near names the earlier one stays.
    std::size_t bestDistance = apart + 1;
    for (std::string_view k : known)
        if (const std::size_t d = util::distanceNoCase(name, k); d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    return best;
}

// Gives empty text for no match, so that callers can append the result without a test.
std::string suggestion(const std::string &near)
{
    return near.empty() ? std::string() : " (meinten Sie \u201e" + near + "\u201c?)";
}
} // namespace

const std::vector<SettingRule> &settingrules()
{
    using T = SettingRule::Type;
    // Built on the first call and kept from then on, so pointers to its rows, as settingrule()
    // returns them, stay valid after the call. The two zeros of a Text row are placeholders; the
    // range is compared for Number rows only.
    static const std::vector<SettingRule> rules{
        {"Server", "Host", T::Text, 0, 0, "localhost", "Host des QAV-Servers (Name oder Adresse)"},
        {"Server", "Port", T::Number, 0, 65535, "2200", "Port des QAV-Servers"},
        {"Server", "PasswordKey", T::Number, 0, 255, "90",
         "Byte, mit dem der QAV-Server das Datenbankkennwort verw\u00fcrfelt (wie am Server). Das ist keine "
         "Verschl\u00fcsselung und sch\u00fctzt das Kennwort nicht: wer die Verbindung mitliest, kann es lesen"},
        {"Server", "Reconnect", T::Number, 0, 86400, "",
         "Sekunden zwischen automatischen Verbindungsversuchen nach einem Abbruch (fehlt oder 0: aus)"},
        {"Server", "CorrectionNotice", T::Number, 0, 1, "0",
         "1: auch eine gespeicherte Korrektur meldet dem QAV-Server EINSATZ|PAT| mit der Einsatznummer "
         "(f\u00fcr Server, die darauf neu lesen); 0: nur neue Patienten"},
        {"Database", "Timeout", T::Number, 3, 120, "10",
         "Sekunden ohne Antwort der Datenbank, nach denen eine Anfrage aufgegeben wird"},
        {"Database", "WireCrypt", T::Text, 0, 0, "Enabled",
         "Verschl\u00fcsselung der Verbindung zur Datenbank: Enabled (verschl\u00fcsselt, wenn der Server es kann; "
         "die Vorgabe der Client-Bibliothek), Required (nur verschl\u00fcsselt, sonst keine Anmeldung) oder "
         "Disabled"},
    };
    return rules;
}

std::optional<std::string> wirecryptvalue(std::string_view v)
{
    // Returns the spelling from this list and not the caller's, so "ENABLED" gives "Enabled".
    for (const char *known : {"Enabled", "Required", "Disabled"})
        if (util::equalsNoCase(v, known))
            return std::string(known);
    return std::nullopt;
}

const SettingRule *settingrule(std::string_view section, std::string_view key)
{
    // The comparison is exact, including case: "server" is not found, and the check reports it as
    // unknown with "Server" as the suggestion.
    for (const SettingRule &r : settingrules())
        if (r.section == section && r.key == key)
            return &r;
    return nullptr;
}

std::vector<IniEntry> readini(std::string_view text)
{
    std::vector<IniEntry> out;
    std::string section = "General";
    int line = 0;
    for (std::size_t at = 0; at <= text.size();) {
        // Without a further newline, find() gives npos, and min() turns that into the end of the
        // text, so a last line without a line end is read too.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view l = trim(text.substr(at, end - at));
        // Counted before any line is skipped, so comments and blanks keep the numbers in step with
        // an editor, starting at 1.
        ++line;
        at = end + 1;
        if (l.empty() || l.front() == ';' || l.front() == '#')
            continue;
        if (l.front() == '[') {
            const std::size_t close = l.find(']');
            // For "[Server]" the bracket is at 7, which leaves 6 characters from position 1.
            // Without a closing bracket the rest of the line is the name.
            section = std::string(trim(l.substr(1, close == std::string_view::npos ? l.size() - 1 : close - 1)));
            continue;
        }
        // The first '=' splits the line, so a value may contain more of them: "a=b=c" gives the
        // key "a" and the value "b=c".
        const std::size_t eq = l.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view value = trim(l.substr(eq + 1));
        // The length test keeps a single quote character from counting as both the opening and the
        // closing one. Only the outer pair goes; escapes inside are left as they stand.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        out.push_back({section, std::string(trim(l.substr(0, eq))), std::string(value), line});
        if (end == text.size())
            break;
    }
    return out;
}

std::vector<SettingProblem> checksettings(const QString &file)
{
    std::vector<SettingProblem> out;
    QFile f(file);
    // A file that exists but cannot be opened gives an empty list as well.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray bytes = f.readAll();
    // `sections` holds each name once, while `keys` takes the keys of all sections, for the wider
    // search further down.
    std::vector<std::string_view> sections, keys;
    for (const SettingRule &r : settingrules()) {
        if (std::find(sections.begin(), sections.end(), r.section) == sections.end())
            sections.push_back(r.section);
        keys.push_back(r.key);
    }
    for (const IniEntry &e : readini(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
        auto problem = [&](std::string text) { out.push_back({file, e.line, std::move(text)}); };
        // Each entry under an unknown section is reported on its own line. The allowed distance is
        // half the name's length but at least 2: a name of nine bytes may differ by 4, one of
        // three bytes by 2.
        if (std::find(sections.begin(), sections.end(), e.section) == sections.end()) {
            // A section is a longer word, often the German one for it: looser.
            problem("unbekannter Abschnitt [" + e.section + "]" +
                    suggestion(nearest(e.section, sections, std::max<std::size_t>(2, e.section.size() / 2))) +
                    ": \u201e" + e.key + "\u201c wird nicht gelesen");
            continue;
        }
        const SettingRule *r = settingrule(e.section, e.key);
        if (!r) {
            // Looks among the keys of the same section first and among all keys only if that finds
            // nothing. "Timeout" in [Server] resembles no key there, so the hint becomes
            // "[Database] Timeout", which also tells where it belongs.
            std::vector<std::string_view> here;
            for (const SettingRule &k : settingrules())
                if (k.section == e.section)
                    here.push_back(k.key);
            std::string near = nearest(e.key, here);
            if (near.empty())
                if (const std::string other = nearest(e.key, keys); !other.empty())
                    for (const SettingRule &k : settingrules())
                        if (k.key == other)
                            near = "[" + std::string(k.section) + "] " + other;
            problem("unbekannter Schl\u00fcssel \u201e" + e.key + "\u201c in [" + e.section + "]" + suggestion(near) +
                    ": wird nicht gelesen");
            continue;
        }
        // Handled before the type test, because this is a Text setting with a fixed set of values;
        // other Text settings pass unchecked.
        if (r->key == "WireCrypt") {
            if (!wirecryptvalue(e.value))
                problem("WireCrypt=" + e.value + " ist weder Enabled noch Required noch Disabled: der Client nimmt " +
                        std::string(r->fallback));
            continue;
        }
        if (r->type != SettingRule::Type::Number)
            continue;
        const std::optional<std::int32_t> n = util::strtoint(e.value);
        if (n && *n >= r->min && *n <= r->max)
            continue;
        // Tells the user what follows from the bad value, which differs by key. For Timeout the
        // text names the nearer limit (200 gives 120, 1 gives 3), or the default 10 if the value
        // is no number. These sentences describe behaviour that lives elsewhere, so a change to
        // how a setting is read needs a look here too.
        std::string then;
        if (r->key == "Port")
            then = "\u201eVerbinden\u201c meldet dann einen Fehler";
        else if (r->key == "Timeout")
            then = n ? "der Client nimmt " + std::to_string(*n < r->min ? r->min : r->max)
                     : "der Client nimmt " + std::string(r->fallback);
        else if (r->key == "Reconnect")
            then = n && *n > r->max ? "der Client nimmt den Wert, aber er ist l\u00e4nger als ein Tag"
                                    : "der Client versucht es dann nicht automatisch";
        else
            then = "der Client nimmt " + std::string(r->fallback);
        problem(std::string(r->key) + "=" + e.value + " liegt nicht zwischen " + std::to_string(r->min) + " und " +
                std::to_string(r->max) + ": " + then);
    }
    return out;
}

std::vector<EffectiveSetting> effectivesettings(const QString &userFile, const QString &presetFile)
{
    // An empty name or a file that cannot be opened counts as a file without entries. The entries
    // own their strings, so the bytes may go when the lambda returns.
    auto entries = [](const QString &file) {
        QFile f(file);
        if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
            return std::vector<IniEntry>{};
        const QByteArray bytes = f.readAll();
        return readini(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    };
    const std::vector<IniEntry> user = entries(userFile), preset = entries(presetFile);
    std::vector<EffectiveSetting> out;
    for (const SettingRule &r : settingrules()) {
        EffectiveSetting s{&r, QString::fromUtf8(r.fallback.data(), qsizetype(r.fallback.size())), {}, 0};
        // The last one of a key counts, as for QSettings; the user's before the preset.
        for (const auto &[list, file] : {std::pair{&preset, presetFile}, std::pair{&user, userFile}})
            for (const IniEntry &e : *list)
                if (e.section == r.section && e.key == r.key)
                    s = {&r, QString::fromStdString(e.value), file, e.line};
        out.push_back(s);
    }
    return out;
}

} // namespace control
