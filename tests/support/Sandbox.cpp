#include "support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

namespace Launcher::Testing {

Sandbox::Sandbox() : _previousDirectory(QDir::currentPath())
{
    if (!_root.isValid() || !_settingsHome.isValid())
        qFatal("cannot create the sandbox's temporary directories");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _settingsHome.path());
    if (!QDir::setCurrent(_root.path()))
        qFatal("cannot enter the sandbox");
}

Sandbox::~Sandbox()
{
    QDir::setCurrent(_previousDirectory);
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
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker + QStringLiteral("/settings"));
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
