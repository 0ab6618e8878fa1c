// SPDX-License-Identifier: GPL-2.0-only
#include "support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

namespace Launcher::Testing {

namespace {

// The launcher finds its settings file below $XDG_CONFIG_HOME; the tests' own
// QSettings objects look where setPath points them. Both are set alike.
void placeSettingsHome(const QString& home)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
}

} // namespace

Sandbox::Sandbox() : _previousDirectory(QDir::currentPath()), _previousConfigHome(qgetenv("XDG_CONFIG_HOME"))
{
    if (!_root.isValid() || !_settingsHome.isValid())
        qFatal("cannot create the sandbox's temporary directories");
    placeSettingsHome(_settingsHome.path());
    if (!QDir::setCurrent(_root.path()))
        qFatal("cannot enter the sandbox");
}

Sandbox::~Sandbox()
{
    QDir::setCurrent(_previousDirectory);
    if (_previousConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", _previousConfigHome);
}

void writeFileBelow(const QString& root, const QString& relative, const QByteArray& content)
{
    const QString file = QDir(root).filePath(relative);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        qFatal("cannot create the directory of %s", qPrintable(file));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(file));
}

void Sandbox::write(const QString& relative, const QByteArray& content) const
{
    writeFileBelow(root(), relative, content);
}

QByteArray Sandbox::read(const QString& relative) const
{
    QFile in(path(relative));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

void Sandbox::makeSettingsUnwritable()
{
    // A directory below a regular file can never be created.
    const QString blocker = _settingsHome.filePath(QStringLiteral("not-a-directory"));
    QFile file(blocker);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(blocker));
    placeSettingsHome(blocker + QStringLiteral("/settings"));
}

QSettings userSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Norvane"),
                     QStringLiteral("Tavren"));
}

QString Sandbox::settingsFile() const
{
    return userSettings().fileName();
}

void Sandbox::seedSettings(const QList<QPair<QString, QString>>& values) const
{
    QSettings settings = userSettings();
    for (const auto& [name, value] : values)
        settings.setValue(name, value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qFatal("cannot seed the settings");
}

} // namespace Launcher::Testing
