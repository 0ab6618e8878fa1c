// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <array>
#include <cstddef>
#include <string>

typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_md_st EVP_MD;

namespace Launcher {

// A running SHA-1 or SHA-256 through OpenSSL's EVP interface.
class Digest {
public:
    static Digest sha1();
    static Digest sha256();
    ~Digest();
    Digest(Digest&& other) noexcept;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    Digest& operator=(Digest&&) = delete;

    void update(const void* data, std::size_t size);
    void update(const std::string& text) { update(text.data(), text.size()); }
    // The digest's bytes (20 or 32); the digest cannot be updated after.
    std::string finish();

private:
    explicit Digest(const EVP_MD* type);
    EVP_MD_CTX* _context;
};

} // namespace Launcher
