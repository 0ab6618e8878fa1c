// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/release/PublicKey.h"

#include "launcher/release/OpenSsl.h"
#include "launcher/release/ReleaseError.h"

#include <openssl/pem.h>

#include <algorithm>

namespace Launcher {

namespace {

constexpr std::size_t rawKeySize = 32;
constexpr std::size_t signatureSize = 64;

std::shared_ptr<EVP_PKEY> shared(OpenSsl::Key key)
{
    return std::shared_ptr<EVP_PKEY>(key.release(), OpenSsl::Free());
}

} // namespace

PublicKey::PublicKey(std::shared_ptr<EVP_PKEY> key) : _key(std::move(key)) {}

PublicKey PublicKey::fromPem(const QByteArray& pem)
{
    const OpenSsl::Bio bio = OpenSsl::readingBio(pem);
    OpenSsl::Key key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key)
        throw ReleaseError(QStringLiteral("not a PEM public key (%1)").arg(OpenSsl::lastError()));
    if (!OpenSsl::isEd25519(key.get()))
        throw ReleaseError(QStringLiteral("the public key is not an Ed25519 key"));
    return PublicKey(shared(std::move(key)));
}

PublicKey PublicKey::fromRaw(const QByteArray& raw)
{
    if (std::size_t(raw.size()) != rawKeySize)
        throw ReleaseError(QStringLiteral("an Ed25519 public key is 32 bytes long, not %1").arg(raw.size()));
    OpenSsl::Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(raw.constData()), rawKeySize));
    if (!key)
        throw ReleaseError(QStringLiteral("not an Ed25519 public key (%1)").arg(OpenSsl::lastError()));
    return PublicKey(shared(std::move(key)));
}

PublicKey PublicKey::fromHex(const QString& hex)
{
    const bool digits = std::all_of(hex.begin(), hex.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
    if (std::size_t(hex.size()) != 2 * rawKeySize || !digits)
        throw ReleaseError(QStringLiteral("an Ed25519 public key is written as 64 hexadecimal digits"));
    return fromRaw(QByteArray::fromHex(hex.toLatin1()));
}

QByteArray PublicKey::toPem() const
{
    const OpenSsl::Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), _key.get()) != 1)
        throw ReleaseError(QStringLiteral("cannot write the public key (%1)").arg(OpenSsl::lastError()));
    return OpenSsl::written(bio.get());
}

QByteArray PublicKey::raw() const
{
    QByteArray raw(rawKeySize, Qt::Uninitialized);
    std::size_t size = rawKeySize;
    if (EVP_PKEY_get_raw_public_key(_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size) != 1
        || size != rawKeySize)
        throw ReleaseError(QStringLiteral("cannot read the public key (%1)").arg(OpenSsl::lastError()));
    return raw;
}

QString PublicKey::hex() const
{
    return QString::fromLatin1(raw().toHex());
}

bool PublicKey::verify(const QByteArray& message, const QByteArray& signature) const
{
    if (std::size_t(signature.size()) != signatureSize)
        return false;
    const OpenSsl::DigestContext context(EVP_MD_CTX_new());
    const bool valid = context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, _key.get()) == 1
        && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()), signatureSize,
                            reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size()))
            == 1;
    OpenSsl::lastError();
    return valid;
}

} // namespace Launcher
