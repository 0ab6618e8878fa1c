// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>
#include <QTemporaryFile>

#include <string>

namespace Launcher {

// The CA certificate built into the launcher, as the file IceSSL reads its
// trusted authorities from while a communicator starts. IceSSL takes a path
// only; the file is the user's own (mode 0600, a fresh random name, created
// exclusively), so nobody else can put another authority in its place, and it
// is removed when the object goes.
class PrivateCaFile {
public:
    // Writes the certificate; false with errorString() set when it could not.
    bool write(const std::string& pem);
    QString path() const { return _file.fileName(); }
    QString errorString() const { return _file.errorString(); }

private:
    QTemporaryFile _file;
};

} // namespace Launcher
