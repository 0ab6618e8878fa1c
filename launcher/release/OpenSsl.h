// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <memory>

namespace Launcher::OpenSsl {

// OpenSSL's objects, freed by their own functions.
struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Free>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Free>;
using Bio = std::unique_ptr<BIO, Free>;

// A memory BIO that reads the bytes (which must outlive it).
Bio readingBio(const QByteArray& bytes);
// What a memory BIO holds.
QByteArray written(BIO* bio);

// OpenSSL's reason for the last failure on this thread, and the error queue
// emptied, so that no old error is taken for a later one's reason.
QString lastError();

// Whether the key is an Ed25519 key.
bool isEd25519(const EVP_PKEY* key);

} // namespace Launcher::OpenSsl
