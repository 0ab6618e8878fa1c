#pragma once

#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace Launcher {

// The per-user settings key (organisation "Norvane", application "Tavren", the
// platform's native store: the registry key Software\Norvane\Tavren on Windows,
// an ini file under $XDG_CONFIG_HOME elsewhere). Each operation opens its own
// key and releases it before returning; no handle outlives the operation.
class SettingsKey {
public:
    // Opens the key, creating it when missing. Empty when it can be neither
    // opened nor created.
    static std::optional<SettingsKey> open();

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
