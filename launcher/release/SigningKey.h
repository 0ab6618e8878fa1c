// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/release/PublicKey.h"

#include <QByteArray>

#include <memory>

struct evp_pkey_st;

namespace Launcher {

// The publisher's Ed25519 private key, which signs release manifests. It
// stays on the publisher's machine; nothing here ever prints it.
class SigningKey {
public:
    static SigningKey generate();

    // Reads a PEM private key (PKCS#8, as toPem() writes it or `openssl genpkey
    // -algorithm ed25519` makes it). A key encrypted with a passphrase asks for
    // it on the terminal, through OpenSSL; without a terminal it cannot be read.
    // Throws ReleaseError saying why the text is not an Ed25519 private key.
    static SigningKey fromPem(const QByteArray& pem);

    // The key as unencrypted PKCS#8 PEM, for a file only its owner may read.
    QByteArray toPem() const;
    PublicKey publicKey() const;

    // The 64-byte Ed25519 signature of exactly these bytes.
    QByteArray sign(const QByteArray& message) const;

private:
    explicit SigningKey(std::shared_ptr<evp_pkey_st> key);

    std::shared_ptr<evp_pkey_st> _key;
};

} // namespace Launcher
