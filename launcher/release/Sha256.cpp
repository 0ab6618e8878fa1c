// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/release/Sha256.h"

#include "launcher/release/OpenSsl.h"
#include "launcher/release/ReleaseError.h"

namespace Launcher {

void Sha256::Free::operator()(evp_md_ctx_st* context) const
{
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : _context(EVP_MD_CTX_new())
{
    if (!_context || EVP_DigestInit_ex(_context.get(), EVP_sha256(), nullptr) != 1)
        throw ReleaseError(QStringLiteral("cannot compute SHA-256 (%1)").arg(OpenSsl::lastError()));
}

Sha256::~Sha256() = default;

void Sha256::add(const char* data, qsizetype size)
{
    if (EVP_DigestUpdate(_context.get(), data, std::size_t(size)) != 1)
        throw ReleaseError(QStringLiteral("cannot compute SHA-256 (%1)").arg(OpenSsl::lastError()));
}

QByteArray Sha256::result()
{
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(_context.get(), reinterpret_cast<unsigned char*>(digest.data()), &size) != 1)
        throw ReleaseError(QStringLiteral("cannot compute SHA-256 (%1)").arg(OpenSsl::lastError()));
    digest.truncate(qsizetype(size));
    return digest;
}

QByteArray Sha256::of(const QByteArray& data)
{
    Sha256 hash;
    hash.add(data);
    return hash.result();
}

} // namespace Launcher
