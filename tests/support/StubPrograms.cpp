// SPDX-License-Identifier: GPL-2.0-only
#include "support/StubPrograms.h"

#include "support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Launcher::Testing {

namespace {

const QString clientDirectory = QStringLiteral("Code/Gameclient/win32/GameClient");

} // namespace

void writeShellScript(const QString& file, const QByteArray& body)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        qFatal("cannot create the directory of %s", qPrintable(file));
    QFile out(file);
    const QByteArray script = "#!/bin/sh\n" + body + "\n";
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(script) != script.size())
        qFatal("cannot write %s", qPrintable(file));
    out.close();
    if (!out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                            | QFile::ExeGroup))
        qFatal("cannot make %s executable", qPrintable(file));
}

QByteArray recordCall(const QByteArray& argumentsFile, const QByteArray& directoryFile)
{
    return "printf '%s\\0' \"$@\" > " + argumentsFile + "\npwd -P > " + directoryFile + "\n";
}

QStringList recordedArguments(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments = QString::fromUtf8(in.readAll()).split(QChar(u'\0'));
    arguments.removeLast(); // after the last terminator
    return arguments;
}

void installStubClient(const Sandbox& sandbox, const QByteArray& ending)
{
    writeShellScript(sandbox.path(clientDirectory + QStringLiteral("/Binary/GameClient.exe")),
                     recordCall("arguments", "directory") + ending);
}

QStringList stubClientArguments(const Sandbox& sandbox)
{
    return recordedArguments(sandbox.path(clientDirectory + QStringLiteral("/arguments")));
}

QString stubClientDirectory(const Sandbox& sandbox)
{
    return QString::fromUtf8(sandbox.read(clientDirectory + QStringLiteral("/directory"))).trimmed();
}

QString expectedClientDirectory(const Sandbox& sandbox)
{
    return QFileInfo(sandbox.path(clientDirectory)).canonicalFilePath();
}

} // namespace Launcher::Testing
