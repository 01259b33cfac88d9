/*
 * Layers two INI files over the built-in defaults, reads typed values from the result and writes
 * the server's host and port back. The getters go through value(), which asks the user's file,
 * then the preset, then takes the caller's fallback. The numeric ones add number(), which hands
 * "absent" and "not a number" on as nullopt, so that the getter or its caller picks the
 * substitute. storeServer() writes to the user's file alone; the preset is only read.
 */
#include "control/settings.h"

#include "control/settingsrules.h"
#include "link/messages.h"
#include "ui/qtext.h"
#include "util/errors.h"
#include "util/messages.h"
#include "util/strtoint.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace control {

Settings::Settings(const QString &userFile, const QString &preset, bool cascade)
    : user_(std::make_unique<QSettings>(userFile, QSettings::IniFormat)), cascade_(cascade)
{
    if (!preset.isEmpty())
        preset_ = std::make_unique<QSettings>(preset, QSettings::IniFormat);
}

// Defined here because the header only declares QSettings, and the unique_ptr members need the
// complete type to delete it.
Settings::~Settings() = default;

QVariant Settings::value(const QString &key, const QVariant &fallback) const
{
    // Presence decides, not content: an empty "Port=" in the user's file still hides a port from
    // the preset.
    if (user_->contains(key))
        return user_->value(key);
    if (preset_ && preset_->contains(key))
        return preset_->value(key);
    return fallback;
}

std::optional<int> Settings::number(const QString &key) const
{
    const QVariant v = value(key);
    // Invalid means that neither file has the key. The built-in default of the rule table does not
    // come in here.
    if (!v.isValid())
        return std::nullopt;
    return util::strtoint(ui::fromQ(v.toString()));
}

namespace {
// The built-in default of a setting, from the one table of them.
QString fallback(std::string_view section, std::string_view key)
{
    // Pass only pairs that are in the table: settingrule() returns null for others.
    const std::string_view f = settingrule(section, key)->fallback;
    return QString::fromUtf8(f.data(), qsizetype(f.size()));
}
} // namespace

QString Settings::host() const { return value(QStringLiteral("Server/Host"), fallback("Server", "Host")).toString(); }
QString Settings::port() const { return value(QStringLiteral("Server/Port"), fallback("Server", "Port")).toString(); }

std::uint8_t Settings::passwordKey() const
{
    const auto k = number(QStringLiteral("Server/PasswordKey"));
    // The range is checked before the cast, which would turn 300 into 44. The rule table's own
    // default for this key is what checksettings() tells the user, so it has to agree with this
    // constant.
    return k && *k >= 0 && *k <= 255 ? std::uint8_t(*k) : srvlink::defaultPasswordKey;
}

std::optional<int> Settings::reconnectInterval() const { return number(QStringLiteral("Server/Reconnect")); }
std::optional<int> Settings::databaseTimeout() const { return number(QStringLiteral("Database/Timeout")); }
std::string Settings::wireCrypt() const
{
    // A missing key arrives as empty text, matches no known spelling and so ends as "Enabled";
    // "required" comes back as "Required".
    return wirecryptvalue(ui::fromQ(value(QStringLiteral("Database/WireCrypt")).toString())).value_or("Enabled");
}

bool Settings::correctionNotice() const { return number(QStringLiteral("Server/CorrectionNotice")).value_or(0) == 1; }

QString Settings::fileName() const { return user_->fileName(); }

void Settings::storeServer(const QString &host, const QString &port)
{
    const std::pair<QString, QString> entries[] = {{QStringLiteral("Server/Host"), host},
                                                   {QStringLiteral("Server/Port"), port}};
    bool changes = false;
    for (const auto &[key, v] : entries) {
        // What the user would get without an entry of their own.
        const QString inherited = preset_ && preset_->contains(key)
                                      ? preset_->value(key).toString()
                                      : fallback("Server", key.endsWith(QLatin1String("Host")) ? "Host" : "Port");
        // With a preset port of 2300, storing 2300 removes the user's entry, while storing 2200
        // writes it although 2200 is the built-in default.
        if (cascade_ && v == inherited) {
            // What the preset or the default gives is not the user's: it stays theirs to change.
            if (user_->contains(key)) {
                user_->remove(key);
                changes = true;
            }
        } else if (!user_->contains(key) || user_->value(key).toString() != v) {
            user_->setValue(key, v);
            changes = true;
        }
    }
    // A file that already says this is left alone: no rewrite, no syncs, its
    // comments and its time kept (a read-only one is no error then either).
    if (!changes)
        return;
    QDir().mkpath(QFileInfo(user_->fileName()).absolutePath());
    user_->sync();
    // setValue() reports no failure; it shows in the status once sync() has tried to write.
    if (user_->status() != QSettings::NoError)
        throw util::Error(util::format(util::msg::cannotWriteFile, ui::fromQ(user_->fileName())));
}

} // namespace control
