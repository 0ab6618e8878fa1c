// SPDX-License-Identifier: GPL-2.0-only
#include "support/TestCertificates.h"

#include "support/Sandbox.h"

#include <QProcess>

namespace Launcher::Testing {

namespace {

const QStringList ellipticKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                              QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

const TestCertificates& TestCertificates::get()
{
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates()
{
    if (!_dir.isValid())
        qFatal("cannot create a directory for the test certificates");
    makeCa(QStringLiteral("ca"));
    makeCa(QStringLiteral("otherca"));
    makeServer(QStringLiteral("server"), QStringLiteral("DNS:localhost,IP:127.0.0.1"));
    makeServer(QStringLiteral("wrongname"), QStringLiteral("DNS:wrong.example"));
}

void TestCertificates::openssl(const QStringList& arguments) const
{
    QProcess process;
    process.setWorkingDirectory(_dir.path());
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("openssl %s failed: %s", qPrintable(arguments.join(' ')), process.readAllStandardError().constData());
}

void TestCertificates::makeCa(const QString& name) const
{
    openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ellipticKey
            + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                          name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                          QStringLiteral("-subj"), QStringLiteral("/CN=Tavren test ") + name, QStringLiteral("-addext"),
                          QStringLiteral("basicConstraints=critical,CA:true"), QStringLiteral("-addext"),
                          QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

void TestCertificates::makeServer(const QString& name, const QString& subjectAltName) const
{
    openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ellipticKey
            + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                          name + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name});
    writeFileBelow(_dir.path(), name + QStringLiteral(".ext"),
                   "basicConstraints=CA:false\nextendedKeyUsage=serverAuth\nsubjectAltName=" + subjectAltName.toUtf8()
                       + '\n');
    openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name + QStringLiteral(".csr"),
             QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
             QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-extfile"), name + QStringLiteral(".ext"), QStringLiteral("-out"),
             name + QStringLiteral(".pem")});
}

QStringList TestCertificates::serverOptions(const QString& identity) const
{
    return {QStringLiteral("--Ice.Plugin.IceSSL=IceSSL:createIceSSL"),
            QStringLiteral("--IceSSL.CertFile=") + file(identity + QStringLiteral(".pem")),
            QStringLiteral("--IceSSL.KeyFile=") + file(identity + QStringLiteral(".key")),
            QStringLiteral("--IceSSL.CAs=") + ca(), QStringLiteral("--IceSSL.VerifyPeer=0")};
}

QByteArray TestCertificates::clientConfiguration(const QString& ca) const
{
    return "Ice.Plugin.IceSSL=IceSSL:createIceSSL\nIceSSL.CAs=" + ca.toUtf8() + '\n';
}

} // namespace Launcher::Testing
