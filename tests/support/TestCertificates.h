// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace Launcher::Testing {

// Certificates for TLS tests, made with the openssl command line: a CA, a server
// certificate it signed for 127.0.0.1 and localhost, one it signed for another
// host name, and a second CA that signed nothing the servers use. PEM files in
// a directory of their own, made once per process.
class TestCertificates {
public:
    static const TestCertificates& get();

    QString ca() const { return file(QStringLiteral("ca.pem")); }
    QString otherCa() const { return file(QStringLiteral("otherca.pem")); }

    // The Ice options that make an icepatch2server present the named identity,
    // "server" (127.0.0.1, localhost) or "wrongname" (wrong.example), without
    // asking the client for a certificate.
    QStringList serverOptions(const QString& identity) const;

    // Lines of a patch configuration that load IceSSL and trust `ca`.
    QByteArray clientConfiguration(const QString& ca) const;

private:
    TestCertificates();
    QString file(const QString& name) const { return _dir.filePath(name); }
    void openssl(const QStringList& arguments) const;
    void makeCa(const QString& name) const;
    void makeServer(const QString& name, const QString& subjectAltName) const;

    QTemporaryDir _dir;
};

} // namespace Launcher::Testing
