// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace Launcher {

// The per-user settings key (organisation "Norvane", application "Tavren": the
// registry key Software\Norvane\Tavren on Windows, the ini file
// $XDG_CONFIG_HOME/Norvane/Tavren.conf elsewhere). Each operation opens its own
// key and releases it before returning; no handle outlives the operation.
class SettingsKey {
public:
    // Opens the key, creating it when missing. Empty when it can be neither
    // opened nor created, and when the store holds what cannot be read (a file
    // larger than largestStore, not a settings file, unreadable): such a store
    // is never written to, so nothing the player kept in it is lost. Then
    // `refusal`, when given, says which store and why, for the player;
    // otherwise it is left empty.
    static std::optional<SettingsKey> open(QString* refusal = nullptr);

    // Larger settings files are not read: a real one holds a few short values.
    static constexpr qint64 largestStore = qint64(1024) * 1024;

    SettingsKey(SettingsKey&&) noexcept;
    SettingsKey& operator=(SettingsKey&&) noexcept;
    ~SettingsKey();

    // The stored text, or nothing when the key has no value of that name.
    std::optional<QString> value(const QString& name) const;
    bool contains(const QString& name) const;
    void setValue(const QString& name, const QString& text);

    // Writes what was set to the store; false when the store refused it.
    bool flush();

private:
    explicit SettingsKey(std::unique_ptr<QSettings> settings);
    std::unique_ptr<QSettings> _settings;
};

} // namespace Launcher
