// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/trust/ReleaseRecord.h"

#include "launcher/settings/SettingsKey.h"
#include "launcher/trust/ReleaseRefused.h"

namespace Launcher {

namespace {

QString recordName(const QString& channel)
{
    // The channel "beta" is kept under "Release/beta"; reading and writing both take the name from
    // here.
    return QStringLiteral("Release/") + channel;
}

qint64 recorded(const SettingsKey& key, const QString& channel)
{
    const std::optional<QString> text = key.value(recordName(channel));
    if (!text)
        return 0;
    bool number = false;
    const qint64 release = text->toLongLong(&number);
    // Numbers below 1 are refused like text that is no number, so a result of 0 can only mean that
    // nothing is recorded.
    if (!number || release < 1)
        throw ReleaseRefused(QStringLiteral("the settings hold no release number for the channel \"%1\", but \"%2\"")
                                 .arg(channel, *text));
    return release;
}

} // namespace

qint64 highestReleaseSeen(const QString& channel)
{
    QString refusal;
    const std::optional<SettingsKey> key = SettingsKey::open(&refusal);
    // The store may give no reason, and the refusal should not reach the player empty.
    if (!key)
        throw ReleaseRefused(refusal.isEmpty() ? QStringLiteral("the settings cannot be opened to read the releases "
                                                                "installed before")
                                               : refusal);
    return recorded(*key, channel);
}

bool recordReleaseSeen(const QString& channel, qint64 release)
{
    std::optional<SettingsKey> key = SettingsKey::open();
    if (!key)
        return false;
    try {
        // With 12 recorded, release 10 returns true and writes nothing. With no record the value
        // is 0, so release 1 is written.
        if (recorded(*key, channel) >= release)
            return true;
    } catch (const ReleaseRefused&) {
        // A record that is not understood is left for the player to see.
        return false;
    }
    key->setValue(recordName(channel), QString::number(release));
    // Success is reported only after the store has taken the write, not once the value is set.
    return key->flush();
}

} // namespace Launcher
