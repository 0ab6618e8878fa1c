// SPDX-License-Identifier: GPL-2.0-only
// The asset version file and the client executable come from the patch server.
// Whatever they hold, the readers return a version of the promised shape and
// show exactly what they return.

#include "launcher/settings/VersionReaders.h"

#include "FuzzWindow.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using Launcher::Fuzzing::finding;
using Launcher::Fuzzing::FuzzWindow;

namespace {

const char* const assetsVersionFile = "q/PublicRelease/assets.ver";
const char* const gameclientFile = "Code/Gameclient/win32/GameClient/Binary/GameClient.exe";
const QString placeholder = QStringLiteral("?????");

bool holdsWhitespaceOrZero(const QString& text)
{
    for (QChar c : text)
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c.isNull())
            return true;
    return false;
}

// A version read by a reader: 1 to `maxLength` characters without white space;
// the box shows it.
void checkVersion(const std::optional<QString>& version, const QString& shown, qsizetype maxLength, const char* reader)
{
    if (!version) {
        if (!shown.isNull() && shown != placeholder)
            finding(reader);
        return;
    }
    if (version->isEmpty() || version->size() > maxLength || holdsWhitespaceOrZero(*version) || shown != *version)
        finding(reader);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Launcher::Fuzzing::enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One input feeds both readers: the asset reader looks at the start of its
    // file, the client reader at the end of its own.
    Launcher::Fuzzing::writeInput(assetsVersionFile, data, size);
    Launcher::Fuzzing::writeInput(gameclientFile, data, size);

    FuzzWindow window;
    const std::optional<QString> assets = Launcher::getAssetsVersion(window);
    const std::optional<QString> client = Launcher::getGameclientVersion(window);
    checkVersion(assets, window.assetsVersion, 20, "asset version of the wrong shape");
    // The trailer holds the marker and the version within the last 15 bytes.
    checkVersion(client, window.gameclientVersion, 7, "client version of the wrong shape");
    const QByteArray trailer = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).right(15);
    if (client
        && !(trailer.contains("VERSION=")
             && (trailer.contains(client->toUtf8()) || trailer.contains(client->toLatin1()))))
        finding("client version not taken from the trailer");
    // Regular files that can be read never make a reader fail.
    if (!window.statusLines.isEmpty())
        finding("a version reader reported a failure on a readable file");
    return 0;
}
