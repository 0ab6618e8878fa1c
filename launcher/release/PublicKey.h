// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct evp_pkey_st;

namespace Launcher {

// The publisher's Ed25519 public key, which checks the release manifest's
// signature. A launcher carries it built in, as the 64 hexadecimal digits of
// its 32 raw bytes; the publisher keeps it as a PEM file.
class PublicKey {
public:
    // Each throws ReleaseError saying why the text is not an Ed25519 public key.
    static PublicKey fromPem(const QByteArray& pem);
    static PublicKey fromRaw(const QByteArray& raw);
    static PublicKey fromHex(const QString& hex);

    QByteArray toPem() const;
    QByteArray raw() const;
    QString hex() const;

    // Whether the signature is this key's Ed25519 signature of exactly these bytes.
    bool verify(const QByteArray& message, const QByteArray& signature) const;

private:
    explicit PublicKey(std::shared_ptr<evp_pkey_st> key);

    std::shared_ptr<evp_pkey_st> _key;
};

} // namespace Launcher
