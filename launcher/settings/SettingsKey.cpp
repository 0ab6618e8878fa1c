// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/settings/SettingsKey.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <mutex>

namespace Launcher {

namespace {

std::optional<SettingsKey> refuse(QString* refusal, const QString& store, const QString& reason)
{
    if (refusal)
        *refusal = QStringLiteral("the settings %1 %2").arg(store, reason);
    return std::nullopt;
}

#ifndef Q_OS_WIN
// QSettings keeps each file it has read for the next QSettings of that file and
// does not read it again while it is unchanged; with that it forgets that the
// file did not read cleanly, and would write over it. A file refused once stays
// refused until it changes.
class RefusedFiles {
public:
    void remember(const QFileInfo& file)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _refused = Stamp{file.absoluteFilePath(), file.size(), file.lastModified()};
    }

    bool refused(const QFileInfo& file) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _refused && _refused->path == file.absoluteFilePath() && _refused->size == file.size()
            && _refused->modified == file.lastModified();
    }

private:
    struct Stamp {
        QString path;
        qint64 size;
        QDateTime modified;
    };
    mutable std::mutex _mutex;
    std::optional<Stamp> _refused;
};

RefusedFiles& refusedFiles()
{
    static RefusedFiles files;
    return files;
}

// Where QSettings keeps the key of an organisation and application by default.
// Named here so that the file can be looked at before QSettings reads all of it.
QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Norvane/Tavren.conf");
}

// A file-based store has to be able to create its file, or nothing can ever be
// written to it.
bool createStore(const QFileInfo& file)
{
    if (!QDir().mkpath(file.absolutePath()))
        return false;
    QFile create(file.absoluteFilePath());
    return create.open(QIODevice::WriteOnly | QIODevice::Append);
}
#endif

} // namespace

std::optional<SettingsKey> SettingsKey::open(QString* refusal)
{
#ifdef Q_OS_WIN
    // The registry creates the key on demand.
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QStringLiteral("Norvane"), QStringLiteral("Tavren"));
    const QString store = QStringLiteral("key HKEY_CURRENT_USER\\Software\\Norvane\\Tavren");
#else
    const QFileInfo file(storeFile());
    const QString store = QStringLiteral("file %1").arg(QDir::toNativeSeparators(file.absoluteFilePath()));
    if (file.exists()) {
        if (!file.isFile())
            return refuse(refusal, store, QStringLiteral("is not a file"));
        if (file.size() > largestStore)
            return refuse(refusal, store, QStringLiteral("is larger than 1 MiB"));
        if (refusedFiles().refused(file))
            return refuse(refusal, store, QStringLiteral("is not a settings file"));
    } else if (!createStore(file)) {
        return std::nullopt;
    }
    auto settings = std::make_unique<QSettings>(file.absoluteFilePath(), QSettings::IniFormat);
#endif
    // Every value is read here: a line that is not one shows up only when its
    // part of the store is read, and that must be known before anything is
    // written back over it.
    settings->allKeys();
    switch (settings->status()) {
    case QSettings::NoError:
        return SettingsKey(std::move(settings));
    case QSettings::FormatError:
#ifndef Q_OS_WIN
        refusedFiles().remember(file);
#endif
        return refuse(refusal, store, QStringLiteral("is not a settings file"));
    case QSettings::AccessError:
        break;
    }
    return refuse(refusal, store, QStringLiteral("cannot be read"));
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
