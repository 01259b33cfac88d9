#pragma once
// The client's settings (patienten.ini): the user's file first, then the
// administrator's preset, then the built-in default, behind typed getters.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace control {

class Settings {
public:
    // `preset` may be empty (no administrator's file). `cascade`: the user's
    // file keeps only what differs from the preset or the default (the
    // desktop's standard places); off for the portable layout, whose one file
    // keeps both the host and the port, as it always did.
    Settings(const QString &userFile, const QString &preset, bool cascade = false);
    ~Settings();

    QString host() const;
    QString port() const;
    // The key that unscrambles the server's account message (0..255).
    std::uint8_t passwordKey() const;
    // Seconds between automatic attempts to reach the server (none: off).
    std::optional<int> reconnectInterval() const;
    // A stored correction sends the server a notice too (off by default).
    bool correctionNotice() const;
    // [Database] WireCrypt as the client library spells it: Enabled (also for
    // a value it does not know, which the settings check reports), Required, Disabled.
    std::string wireCrypt() const;
    // Seconds a database request may go without an answer.
    std::optional<int> databaseTimeout() const;

    // Keeps the server's host and port in the user's file (with the cascade:
    // only where they differ from what the preset or the default gives, so
    // that a preset changed later reaches this user; portable: both). The
    // file is written only when that changes it; throws util::Error when it
    // cannot be written.
    void storeServer(const QString &host, const QString &port);
    QString fileName() const;

private:
    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    std::optional<int> number(const QString &key) const;

    std::unique_ptr<QSettings> user_, preset_;
    bool cascade_;
};

} // namespace control
