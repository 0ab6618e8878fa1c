// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace Launcher::Testing {

// A tree of files as a patch server serves it.
class ServerTree {
public:
    ServerTree();

    QString path() const { return _dir.path(); }
    void write(const QString& relative, const QByteArray& content) const;
    void remove(const QString& relative) const;
    // Computes the checksums and compressed copies the server needs (icepatch2calc).
    void publish() const;

private:
    QTemporaryDir _dir;
};

// How a test's patch server listens.
struct ServerOptions {
    QString protocol = QStringLiteral("tcp"); // "ssl" needs IceSSL's options in `arguments`
    QStringList arguments; // further Ice options
    QString endpoints; // exactly where to listen; empty: a free port on 127.0.0.1
    bool keepErrorOutput = false; // keep Ice's messages for errorOutput() instead of passing them on
};

// A real icepatch2server, serving a published tree.
class PatchServer {
public:
    explicit PatchServer(const ServerTree& tree, const ServerOptions& options = {});
    ~PatchServer();
    PatchServer(const PatchServer&) = delete;
    PatchServer& operator=(const PatchServer&) = delete;

    // "tcp -h 127.0.0.1 -p <port>" (or ssl), or the endpoints it was given.
    QString endpoint() const;
    std::string endpointStd() const { return endpoint().toStdString(); }
    void stop();
    void kill();
    qint64 processId() const;
    // What Ice wrote to its error output (its traces), when kept; read after stop().
    QByteArray errorOutput() const;

private:
    bool start(const ServerTree& tree);

    ServerOptions _options;
    std::unique_ptr<QProcess> _process;
    quint16 _port = 0;
};

// A loopback endpoint where nothing listens.
QString deadEndpoint();

// Compares two directory trees file by file, ignoring the patch client's own
// bookkeeping files. Returns a description of the first difference, or empty.
QString treeDifference(const QString& expected, const QString& actual);

} // namespace Launcher::Testing
