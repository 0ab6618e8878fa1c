// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/release/SigningKey.h"

#include "launcher/release/OpenSsl.h"
#include "launcher/release/ReleaseError.h"

#include <openssl/pem.h>

namespace Launcher {

namespace {

constexpr std::size_t signatureSize = 64;

std::shared_ptr<EVP_PKEY> shared(OpenSsl::Key key)
{
    return std::shared_ptr<EVP_PKEY>(key.release(), OpenSsl::Free());
}

} // namespace

SigningKey::SigningKey(std::shared_ptr<EVP_PKEY> key) : _key(std::move(key)) {}

SigningKey SigningKey::generate()
{
    const OpenSsl::KeyContext context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1)
        throw ReleaseError(QStringLiteral("cannot make an Ed25519 key (%1)").arg(OpenSsl::lastError()));
    return SigningKey(shared(OpenSsl::Key(made)));
}

SigningKey SigningKey::fromPem(const QByteArray& pem)
{
    const OpenSsl::Bio bio = OpenSsl::readingBio(pem);
    // No callback: OpenSSL's own asks for an encrypted key's passphrase on the
    // terminal, and fails at once when there is none.
    OpenSsl::Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key && pem.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----"))
        throw ReleaseError(QStringLiteral("the key is encrypted, and no passphrase or a wrong one was given (%1)")
                               .arg(OpenSsl::lastError()));
    if (!key)
        throw ReleaseError(QStringLiteral("not a PEM private key (%1)").arg(OpenSsl::lastError()));
    if (!OpenSsl::isEd25519(key.get()))
        throw ReleaseError(QStringLiteral("the private key is not an Ed25519 key"));
    return SigningKey(shared(std::move(key)));
}

QByteArray SigningKey::toPem() const
{
    const OpenSsl::Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), _key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw ReleaseError(QStringLiteral("cannot write the private key (%1)").arg(OpenSsl::lastError()));
    return OpenSsl::written(bio.get());
}

PublicKey SigningKey::publicKey() const
{
    QByteArray raw(32, Qt::Uninitialized);
    std::size_t size = std::size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size) != 1)
        throw ReleaseError(QStringLiteral("cannot take the public key (%1)").arg(OpenSsl::lastError()));
    return PublicKey::fromRaw(raw.left(qsizetype(size)));
}

QByteArray SigningKey::sign(const QByteArray& message) const
{
    QByteArray signature(signatureSize, Qt::Uninitialized);
    std::size_t size = signatureSize;
    const OpenSsl::DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, _key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                          reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size()))
            != 1
        || size != signatureSize)
        throw ReleaseError(QStringLiteral("cannot sign (%1)").arg(OpenSsl::lastError()));
    return signature;
}

} // namespace Launcher
