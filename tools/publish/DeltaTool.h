// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <vector>

namespace Publish {

// Where a launcher on Linux starts the delta tool from: the top of the
// installation, under this name. A launcher built with the publisher's key
// starts it only when the release lists it there with exactly its content.
inline constexpr QLatin1String deltaToolName{"xdelta"};

// One file the release carries for the delta tool, by its name at the top of
// the release.
struct DeltaToolFile {
    QString name;
    QByteArray content;
    bool executable = false;
    QDateTime modified; // of the file it was made from
};

// The delta tool as a release carries it: the xdelta program under
// deltaToolName, and beside it the libraries it needs that a Debian desktop
// does not have (for Debian's xdelta: libxdelta.so.2 and libedsio.so.0, of
// the libxdelta2 package), each with the RUNPATH "$ORIGIN" (set by patchelf),
// so that the program finds them there on a player's machine without the
// xdelta package. The Linux bundle carries the same files, made the same way.
class DeltaTool {
public:
    // Makes the files from a program (an ELF file); its libraries are those
    // the dynamic linker finds for it (ldd). Throws PublishError.
    static DeltaTool prepare(const QString& program);

    const QString& program() const { return _program; }
    const std::vector<DeltaToolFile>& files() const { return _files; }
    QStringList names() const;

    // Throws PublishError when the folder already holds something else under
    // one of the tool's names.
    void checkFolder(const QString& folder) const;
    // Writes the files that the folder does not hold yet as they are, dated
    // as the files they were made from.
    void placeInto(const QString& folder) const;

private:
    QString _program;
    std::vector<DeltaToolFile> _files;
};

} // namespace Publish
