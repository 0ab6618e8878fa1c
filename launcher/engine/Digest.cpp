// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/Digest.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace Launcher {

Digest::Digest(const EVP_MD* type) : _context(EVP_MD_CTX_new())
{
    if (!_context)
        throw std::bad_alloc();
    if (EVP_DigestInit_ex(_context, type, nullptr) != 1) {
        // The destructor does not run for an object whose constructor throws, so the context is
        // freed by hand.
        EVP_MD_CTX_free(_context);
        throw std::runtime_error("cannot start a digest");
    }
}

namespace {

// Fetched once for the whole process: OpenSSL 3 otherwise looks the
// algorithm up in its provider store, under its lock, for every file.
const EVP_MD* fetched(const char* name, const EVP_MD* fallback)
{
    // Null when no loaded provider offers the algorithm. A fetched type is never freed: the
    // callers keep it in a static until the process ends.
    const EVP_MD* type = EVP_MD_fetch(nullptr, name, nullptr);
    return type ? type : fallback;
}

} // namespace

Digest Digest::sha1()
{
    // Initialised by the first call, even when several threads arrive together.
    static const EVP_MD* const type = fetched("SHA1", EVP_sha1());
    return Digest(type);
}

Digest Digest::sha256()
{
    static const EVP_MD* const type = fetched("SHA256", EVP_sha256());
    return Digest(type);
}

Digest::Digest(Digest&& other) noexcept : _context(other._context)
{
    // Leaves one owner for the context; freeing null does nothing, so the moved-from digest can
    // still be destroyed.
    other._context = nullptr;
}

Digest::~Digest()
{
    EVP_MD_CTX_free(_context);
}

void Digest::update(const void* data, std::size_t size)
{
    if (EVP_DigestUpdate(_context, data, size) != 1)
        throw std::runtime_error("cannot compute a digest");
}

std::string Digest::finish()
{
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(_context, bytes, &length) != 1)
        throw std::runtime_error("cannot compute a digest");
    // Raw bytes, not hex. They may include zeros, so the length is passed explicitly.
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

} // namespace Launcher
