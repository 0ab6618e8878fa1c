// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

#include <stdexcept>

namespace Launcher {

// The release the servers offer, or a file of it, is not what the publisher
// signed: the run ends with the reason, and whatever it concerns is left alone.
class ReleaseRefused : public std::runtime_error {
public:
    explicit ReleaseRefused(QString reason);

    const QString& reason() const { return _reason; }

private:
    QString _reason;
};

} // namespace Launcher
