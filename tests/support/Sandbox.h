// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace Launcher::Testing {

// Writes a file below root, creating its directories; a test cannot go on
// without it, so a failure ends the test program.
void writeFileBelow(const QString& root, const QString& relative, const QByteArray& content);

// The launcher's per-user settings store, as the launcher opens it.
QSettings userSettings();

// A temporary installation root that is the current directory while the object
// lives, with the per-user settings kept in a settings home of its own.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The installation root (the current directory).
    QString root() const { return _root.path(); }
    QString path(const QString& relative) const { return _root.filePath(relative); }

    // Writes a file below the root, creating its directories.
    void write(const QString& relative, const QByteArray& content) const;
    QByteArray read(const QString& relative) const;

    // Points the settings store at a place that cannot be created, so every
    // write fails (tests run as root, so permissions cannot do this).
    void makeSettingsUnwritable();
    // The settings file itself, to inspect or to seed.
    QString settingsFile() const;
    void seedSettings(const QList<QPair<QString, QString>>& values) const;

private:
    QTemporaryDir _root;
    QTemporaryDir _settingsHome;
    QString _previousDirectory;
    QByteArray _previousConfigHome;
};

} // namespace Launcher::Testing
