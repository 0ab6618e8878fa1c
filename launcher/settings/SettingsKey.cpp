#include "launcher/settings/SettingsKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace Launcher {

namespace {

// The native store creates its key on demand on Windows; a file-based store has
// to be able to create its file, or nothing can ever be written to it.
bool ensureStoreExists(const QSettings& settings)
{
#ifdef Q_OS_WIN
    Q_UNUSED(settings);
    return true;
#else
    const QFileInfo file(settings.fileName());
    if (file.exists())
        return file.isFile() && file.isReadable();
    if (!QDir().mkpath(file.absolutePath()))
        return false;
    QFile create(file.absoluteFilePath());
    return create.open(QIODevice::WriteOnly | QIODevice::Append);
#endif
}

} // namespace

std::optional<SettingsKey> SettingsKey::open()
{
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QStringLiteral("Norvane"), QStringLiteral("Tavren"));
    if (!ensureStoreExists(*settings))
        return std::nullopt;
    if (settings->status() != QSettings::NoError)
        return std::nullopt;
    return SettingsKey(std::move(settings));
}

SettingsKey::SettingsKey(std::unique_ptr<QSettings> settings) : _settings(std::move(settings)) {}
SettingsKey::SettingsKey(SettingsKey&&) noexcept = default;
SettingsKey& SettingsKey::operator=(SettingsKey&&) noexcept = default;
SettingsKey::~SettingsKey() = default;

std::optional<QString> SettingsKey::value(const QString& name) const
{
    if (!_settings->contains(name))
        return std::nullopt;
    return _settings->value(name).toString();
}

bool SettingsKey::contains(const QString& name) const
{
    return _settings->contains(name);
}

void SettingsKey::setValue(const QString& name, const QString& text)
{
    _settings->setValue(name, text);
}

bool SettingsKey::flush()
{
    _settings->sync();
    return _settings->status() == QSettings::NoError;
}

} // namespace Launcher
