// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

#include <memory>

namespace Launcher::Testing {

// A registry that has hung: an Ice object adapter on a free loopback port that
// accepts connections and every request on any identity, and answers none of
// them until it is destroyed.
class SilentLocator {
public:
    SilentLocator();
    ~SilentLocator();
    SilentLocator(const SilentLocator&) = delete;
    SilentLocator& operator=(const SilentLocator&) = delete;

    // "TavrenGrid/Locator:tcp -h 127.0.0.1 -p <port>", for Ice.Default.Locator.
    QString proxy() const;
    // How many requests it has been sent so far.
    int requestsHeld() const;

private:
    struct Peer;
    std::unique_ptr<Peer> _peer;
};

} // namespace Launcher::Testing
