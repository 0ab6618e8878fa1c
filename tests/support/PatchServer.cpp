// SPDX-License-Identifier: GPL-2.0-only
#include "support/PatchServer.h"

#include "support/Sandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>

namespace Launcher::Testing {

namespace {

// Drives the real IcePatch2 programs as child processes: ServerTree holds a directory and has
// icepatch2calc list it, and PatchServer serves such a tree with icepatch2server. Write the files
// first, then publish, then start the server. The constructor returns only once the server has
// announced itself, and setup failures end the whole test program through qFatal. The remaining
// helpers find ports and compare two directory trees, leaving out what IcePatch2 itself adds.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free loopback port");
    // The probe stops listening on return, which frees the port for the caller but reserves
    // nothing.
    return probe.serverPort();
}

// When fixed endpoints did not come up: the first of them whose port another
// program holds, as "127.0.0.1 port 3724", or empty.
QString takenPort(const QString& endpoints)
{
    // "tcp -h localhost -p 3724" yields localhost and 3724; an endpoint that does not have -h
    // directly before -p is passed over.
    static const QRegularExpression hostAndPort(QStringLiteral("-h\\s+(\\S+)\\s+-p\\s+(\\d+)"));
    for (QRegularExpressionMatchIterator it = hostAndPort.globalMatch(endpoints); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // QHostAddress parses numeric addresses and does not resolve names, so localhost has to be
        // translated.
        const QString host =
            match.captured(1) == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : match.captured(1);
        QTcpServer probe;
        // Only a port in use counts. Other failures, such as lacking the right to bind a low port,
        // do not mean that another program holds it.
        if (!probe.listen(QHostAddress(host), match.captured(2).toUShort())
            && probe.serverError() == QAbstractSocket::AddressInUseError)
            return host + QStringLiteral(" port ") + match.captured(2);
    }
    return {};
}

bool isBookkeeping(const QString& relative)
{
    // The whole relative path is compared, so the two IcePatch2 names match at the root only,
    // while ".bz2" matches at any depth.
    return relative.endsWith(QLatin1String(".bz2")) || relative == QLatin1String("IcePatch2.sum")
        || relative == QLatin1String("IcePatch2.log");
}

QMap<QString, QByteArray> filesBelow(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = QDir(root).relativeFilePath(file);
        if (isBookkeeping(relative))
            continue;
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(file));
        files.insert(relative, in.readAll());
    }
    return files;
}

} // namespace

ServerTree::ServerTree()
{
    if (!_dir.isValid())
        qFatal("cannot create a server tree");
}

void ServerTree::write(const QString& relative, const QByteArray& content) const
{
    writeFileBelow(path(), relative, content);
}

void ServerTree::remove(const QString& relative) const
{
    QFile::remove(_dir.filePath(relative));
    // The compressed copy goes too, or it would stay behind without its file.
    QFile::remove(_dir.filePath(relative + QStringLiteral(".bz2")));
}

void ServerTree::publish() const
{
    QProcess calc;
    calc.start(QStringLiteral("icepatch2calc"), {_dir.path()});
    // Waits up to two minutes and accepts nothing but a normal exit with code 0, so a caller that
    // gets past this has a listed tree.
    if (!calc.waitForFinished(120000) || calc.exitStatus() != QProcess::NormalExit || calc.exitCode() != 0)
        qFatal("icepatch2calc failed: %s", calc.readAllStandardError().constData());
}

PatchServer::PatchServer(const ServerTree& tree, const ServerOptions& options)
    : _options(options), _process(std::make_unique<QProcess>())
{
    // A free port can be taken by someone else before the server binds it.
    const int attempts = _options.endpoints.isEmpty() ? 5 : 1;
    // With a port of its own choice the server gets five tries, each on a newly picked port. Fixed
    // endpoints get one, as another try would use the same port.
    for (int attempt = 0; attempt < attempts; ++attempt)
        if (start(tree))
            return;
    const QString taken = _options.endpoints.isEmpty() ? QString() : takenPort(_options.endpoints);
    if (!taken.isEmpty())
        qFatal("icepatch2server did not come up on %s: %s is taken by another program on this machine "
               "(as root, ctest runs this test in a network namespace of its own)",
               qPrintable(endpoint()), qPrintable(taken));
    qFatal("icepatch2server did not come up on %s", qPrintable(endpoint()));
}

// Ice says on the standard output when the server's adapter is ready; a server
// that cannot bind its endpoints ends instead.
bool PatchServer::start(const ServerTree& tree)
{
    // Must come before endpoint() is called below, which puts _port into the server's arguments.
    if (_options.endpoints.isEmpty())
        _port = freeLoopbackPort();
    // Unless the output is kept for errorOutput(), the server's errors go straight to the test's
    // own error stream.
    _process->setProcessChannelMode(_options.keepErrorOutput ? QProcess::SeparateChannels
                                                             : QProcess::ForwardedErrorChannel);
    _process->start(
        QStringLiteral("icepatch2server"),
        QStringList{QStringLiteral("--IcePatch2.Endpoints=") + endpoint(), QStringLiteral("--Ice.PrintAdapterReady=1")}
            + _options.arguments + QStringList{tree.path()});
    if (!_process->waitForStarted(10000))
        qFatal("cannot start icepatch2server");
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    // Ends early when the server exits, so a failed bind does not cost the full ten seconds. The
    // output is collected across rounds because the ready line may arrive in pieces.
    while (waited.elapsed() < 10000 && _process->state() == QProcess::Running) {
        _process->waitForReadyRead(100);
        output += _process->readAllStandardOutput();
        if (output.contains("IcePatch2 ready"))
            return true;
    }
    // The process must have ended before the next attempt can start it again.
    _process->kill();
    _process->waitForFinished();
    return false;
}

PatchServer::~PatchServer()
{
    stop();
}

QString PatchServer::endpoint() const
{
    if (!_options.endpoints.isEmpty())
        return _options.endpoints;
    return QStringLiteral("%1 -h 127.0.0.1 -p %2").arg(_options.protocol).arg(_port);
}

void PatchServer::stop()
{
    // Makes a second stop() do nothing, so the destructor can call it after a test has stopped or
    // killed the server itself.
    if (_process->state() == QProcess::NotRunning)
        return;
    // The server is asked to end first and is killed only if it is still there after five seconds.
    _process->terminate();
    if (!_process->waitForFinished(5000))
        kill();
}

void PatchServer::kill()
{
    _process->kill();
    _process->waitForFinished(5000);
}

qint64 PatchServer::processId() const
{
    return _process->processId();
}

QByteArray PatchServer::errorOutput() const
{
    // Reading drains the buffer: each call returns what has come since the one before.
    return _options.keepErrorOutput ? _process->readAllStandardError() : QByteArray();
}

QString deadEndpoint()
{
    // The port was free a moment ago and nobody was told to listen on it, so a connection should
    // be refused.
    return QStringLiteral("tcp -h 127.0.0.1 -p %1").arg(freeLoopbackPort());
}

QString treeDifference(const QString& expected, const QString& actual)
{
    // The comparison goes one way: files that only the actual tree has are not reported.
    const QMap<QString, QByteArray> want = filesBelow(expected);
    const QMap<QString, QByteArray> have = filesBelow(actual);
    for (auto it = want.cbegin(); it != want.cend(); ++it) {
        // Asked before the contents are compared, since value() gives an empty array for an absent
        // key and a missing empty file would pass as equal.
        if (!have.contains(it.key()))
            return QStringLiteral("missing: ") + it.key();
        if (have.value(it.key()) != it.value())
            return QStringLiteral("differs: ") + it.key();
    }
    return {};
}

} // namespace Launcher::Testing
