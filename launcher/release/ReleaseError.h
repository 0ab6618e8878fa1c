// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

#include <stdexcept>

namespace Launcher {

// A manifest, a signature or a key that cannot be used, with the reason in
// plain words ("line 7: the size is not a decimal number").
class ReleaseError : public std::runtime_error {
public:
    explicit ReleaseError(QString reason);

    const QString& reason() const { return _reason; }

private:
    QString _reason;
};

} // namespace Launcher
