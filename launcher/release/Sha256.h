// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArray>

#include <memory>

struct evp_md_ctx_st;

namespace Launcher {

// SHA-256 over data given piece by piece, computed by OpenSSL (several times
// faster than a portable implementation where the processor has SHA
// instructions).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const char* data, qsizetype size);
    void add(const QByteArray& data) { add(data.constData(), data.size()); }
    // The 32 raw bytes of the digest; the object is spent afterwards.
    QByteArray result();

    static QByteArray of(const QByteArray& data);

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> _context;
};

} // namespace Launcher
