#pragma once
// Every setting of patienten.ini in one table: its section and key, what it
// does, its range and default, and where it may stand. The client reads its
// settings by it, the reference is generated from it, and a file is checked
// against it: unknown sections and keys (with the nearest known one), values
// out of range, each with the file's line.
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace control {

struct SettingRule {
    std::string_view section, key;
    enum class Type { Text, Number } type;
    int min, max;                  // Number: the range
    std::string_view fallback;     // the built-in default ("": off)
    std::string_view meaning;      // what it does (UTF-8, German)
};

const std::vector<SettingRule> &settingrules();
const SettingRule *settingrule(std::string_view section, std::string_view key);
// A WireCrypt value as the client library spells it (any case given), or nothing.
std::optional<std::string> wirecryptvalue(std::string_view v);

// One line of an INI file as QSettings reads it: "[Section]" and "Key=Value".
struct IniEntry {
    std::string section, key, value;
    int line = 0;
};
// The entries of `text`, in order ("General" for keys before any section).
// Lines that are neither a section nor an entry (comments, blanks) are left out.
std::vector<IniEntry> readini(std::string_view text);

struct SettingProblem {
    QString file;
    int line = 0;
    std::string text; // UTF-8, German
};
// What is wrong in the settings file `file` (nothing when it does not exist).
std::vector<SettingProblem> checksettings(const QString &file);

// Where each setting's effective value comes from.
struct EffectiveSetting {
    const SettingRule *rule;
    QString value;  // as it takes effect
    QString source; // the file it came from, or empty for the built-in default
    int line = 0;
};
std::vector<EffectiveSetting> effectivesettings(const QString &userFile, const QString &presetFile);

} // namespace control
