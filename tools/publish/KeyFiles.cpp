// SPDX-License-Identifier: GPL-2.0-only
#include "KeyFiles.h"

#include "AtomicFiles.h"
#include "PublishError.h"

#include "launcher/release/ReleaseError.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <memory>

namespace Publish {

namespace {

// A PEM key is a few hundred bytes; anything much larger is not one.
constexpr qint64 keyFileLimit = qint64(64) * 1024;

// A temporary file beside `path` holding `content`, with the permissions
// given. QTemporaryFile creates it readable and writable by its owner alone.
std::unique_ptr<QTemporaryFile> stagedFile(const QString& path, const QByteArray& content,
                                           QFileDevice::Permissions permissions)
{
    // In the target's own directory, so that the later rename stays within one file system. Until
    // setAutoRemove(false) the file deletes itself with its object, which cleans up after an
    // exception.
    auto file = std::make_unique<QTemporaryFile>(path + QStringLiteral(".XXXXXX"));
    // The permissions are set while the file is still empty, before any key content is in it. The
    // flush brings out a write error now, before the file gets its final name.
    if (!file->open() || !file->setPermissions(permissions) || file->write(content) != content.size() || !file->flush())
        throw PublishError(QStringLiteral("cannot write %1: %2").arg(path, file->errorString()));
    return file;
}

// exists() follows links and is false for one whose target is missing, so a symbolic link is asked
// for separately.
void refuseExisting(const QString& path)
{
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw PublishError(QStringLiteral("%1 exists already; tavren-publish never replaces a key").arg(path));
}

// The reason without OpenSSL's own error queue, which names decoders and
// source lines that say nothing to the publisher.
QString plainReason(const Launcher::ReleaseError& error)
{
    // Cuts at the first " (" when the text ends in a bracket: "not a key (detail)" has it at 9 and
    // becomes "not a key". Other reasons pass unchanged.
    QString reason = error.reason();
    const qsizetype detail = reason.indexOf(QLatin1String(" ("));
    if (detail > 0 && reason.endsWith(u')'))
        reason.truncate(detail);
    return reason;
}

// Looks only for the marker, anywhere in the content; whether a usable key follows is left to
// fromPem().
bool isPem(const QByteArray& content)
{
    return content.contains("-----BEGIN ");
}

} // namespace

Launcher::SigningKey readSigningKey(const QString& path)
{
    if (!QFileInfo::exists(path))
        throw PublishError(QStringLiteral("the private key %1 does not exist").arg(path));
    const QByteArray pem = readSmallFile(path, keyFileLimit);
    if (!isPem(pem))
        throw PublishError(QStringLiteral("cannot use the private key %1: it is not a PEM key file").arg(path));
    // Asked before parsing, so that a mixed-up pair gets a message naming the right option instead
    // of the parser's reason.
    if (pem.contains("-----BEGIN PUBLIC KEY-----"))
        throw PublishError(QStringLiteral("cannot use the private key %1: it holds the public key; --key takes the "
                                          "private key, the file keygen wrote as --private")
                               .arg(path));
    try {
        return Launcher::SigningKey::fromPem(pem);
    } catch (const Launcher::ReleaseError& error) {
        throw PublishError(QStringLiteral("cannot use the private key %1: %2").arg(path, plainReason(error)));
    }
}

Launcher::PublicKey readPublicKey(const QString& path)
{
    const QByteArray pem = readSmallFile(path, keyFileLimit);
    if (!isPem(pem))
        throw PublishError(QStringLiteral("cannot use the key %1: it is not a PEM key file").arg(path));
    try {
        // Without the word BEGIN the text matches both "BEGIN PRIVATE KEY" and "BEGIN ENCRYPTED
        // PRIVATE KEY" headers.
        if (pem.contains("PRIVATE KEY-----"))
            return Launcher::SigningKey::fromPem(pem).publicKey();
        return Launcher::PublicKey::fromPem(pem);
    } catch (const Launcher::ReleaseError& error) {
        throw PublishError(QStringLiteral("cannot use the key %1: %2").arg(path, plainReason(error)));
    }
}

// Both names are checked before anything is written, and both files are complete before either is
// renamed, so most failures come while no key has its final name yet.
void writeKeyPair(const Launcher::SigningKey& key, const QString& privatePath, const QString& publicPath)
{
    // Compared as absolute paths: in /keys, "a.pem" and "/keys/a.pem" are the same file.
    if (QFileInfo(privatePath).absoluteFilePath() == QFileInfo(publicPath).absoluteFilePath())
        throw usageError(QStringLiteral("the private and the public key need two files"));
    refuseExisting(privatePath);
    refuseExisting(publicPath);

    const auto privateFile = stagedFile(privatePath, key.toPem(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const auto publicFile =
        stagedFile(publicPath, key.publicKey().toPem(),
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // A rename never replaces an existing file here, so a key made meanwhile
    // by someone else is kept too.
    if (!privateFile->rename(privatePath))
        throw PublishError(QStringLiteral("cannot write %1: %2").arg(privatePath, privateFile->errorString()));
    // The temporary file object follows its file to the new name and would delete the finished key
    // when it goes out of scope.
    privateFile->setAutoRemove(false);
    if (!publicFile->rename(publicPath)) {
        const QString reason = publicFile->errorString();
        // Half a pair is of no use, and a private key left here would make refuseExisting turn
        // down the next attempt under the same names.
        QFile::remove(privatePath);
        throw PublishError(QStringLiteral("cannot write %1: %2").arg(publicPath, reason));
    }
    publicFile->setAutoRemove(false);
}

} // namespace Publish
