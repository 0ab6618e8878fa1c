// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/release/OpenSsl.h"

#include <openssl/err.h>

#include <limits>

namespace Launcher::OpenSsl {

Bio readingBio(const QByteArray& bytes)
{
    if (bytes.size() > std::numeric_limits<int>::max())
        return nullptr;
    return Bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

QByteArray written(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, qsizetype(size)) : QByteArray();
}

QString lastError()
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("unknown reason");
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

bool isEd25519(const EVP_PKEY* key)
{
    return EVP_PKEY_id(key) == EVP_PKEY_ED25519;
}

} // namespace Launcher::OpenSsl
