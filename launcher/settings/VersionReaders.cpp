// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/settings/VersionReaders.h"

#include "launcher/core/WindowBridge.h"
#include "launcher/installation/FileError.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <exception>

namespace Launcher {

namespace {

const QString assetsVersionFile = QStringLiteral("q/PublicRelease/assets.ver");
const QString gameclientFile = QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe");
const QString noVersionShown = QStringLiteral("?????");
const QByteArray versionMarker = QByteArrayLiteral("VERSION=");

// The version is the first word, as the pattern "%20s" reads it.
constexpr int versionWidth = 20;
// The client's version trailer stands within the last bytes of its executable;
// more than that is asked for but never there to read.
constexpr qint64 trailerWindow = 15;
constexpr qint64 tailRequest = 49;

// The white space that "%s" skips and stops at, in the C locale.
bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void throwOnReadError(const QFile& file)
{
    if (file.error() != QFileDevice::NoError)
        throw fileError(QStringLiteral("read"), file.fileName(), file.errorString(), QStringLiteral("version reader"));
}

// Reads like "%20s": skips white space, then takes up to 20 bytes that are not
// white space. The version ends at a zero byte, where the text that held it
// ended. Empty when there was nothing to take.
QByteArray scanWord(QIODevice& in)
{
    char c = 0;
    do {
        if (!in.getChar(&c))
            return {};
    } while (isWhitespace(c));
    QByteArray word(1, c);
    while (word.size() < versionWidth && in.getChar(&c) && !isWhitespace(c))
        word.append(c);
    const qsizetype zero = word.indexOf('\0');
    if (zero >= 0)
        word.truncate(zero);
    return word;
}

// Versions are plain ASCII in practice; UTF-8 is taken as such, anything else
// byte for byte.
QString decodeVersion(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Shows what was read, or the placeholder when the file held no version.
template<typename Show>
std::optional<QString> showVersion(const QByteArray& version, Show show)
{
    if (version.isEmpty()) {
        show(noVersionShown);
        return std::nullopt;
    }
    const QString text = decodeVersion(version);
    show(text);
    return text;
}

std::optional<QString> readAssetsVersion(WindowBridge& window)
{
    QFile file(assetsVersionFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray version = scanWord(file);
    throwOnReadError(file);
    file.close();
    return showVersion(version, [&](const QString& text) { window.SetAssetsVersionText(text); });
}

std::optional<QString> readGameclientVersion(WindowBridge& window)
{
    QFile file(gameclientFile);
    // Unbuffered, so that the system is asked for the tail and nothing more.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    // A file shorter than the trailer window is read from its start.
    const qint64 size = file.size();
    if (size >= trailerWindow && !file.seek(size - trailerWindow))
        throw fileError(QStringLiteral("seek in"), file.fileName(), file.errorString(),
                        QStringLiteral("version reader"));
    QByteArray tail = file.read(tailRequest);
    throwOnReadError(file);
    file.close();

    // The tail is searched as the text it was read into, which ends at a zero byte.
    const qsizetype zero = tail.indexOf('\0');
    if (zero >= 0)
        tail.truncate(zero);
    const qsizetype marker = tail.indexOf(versionMarker);
    if (marker < 0)
        return std::nullopt;

    QByteArray rest = tail.mid(marker + versionMarker.size());
    QBuffer afterMarker(&rest);
    afterMarker.open(QIODevice::ReadOnly);
    const QByteArray version = scanWord(afterMarker);
    return showVersion(version, [&](const QString& text) { window.SetGameclientVersionText(text); });
}

} // namespace

std::optional<QString> getAssetsVersion(WindowBridge& window)
{
    try {
        return readAssetsVersion(window);
    } catch (const std::exception&) {
        window.AddStatusText(QStringLiteral("How did this happen?!? - getAssetsVersion() failed"));
        return std::nullopt;
    }
}

std::optional<QString> getGameclientVersion(WindowBridge& window)
{
    try {
        return readGameclientVersion(window);
    } catch (const std::exception&) {
        window.AddStatusText(QStringLiteral("How did this happen?!? - getGameclientVersion() failed"));
        return std::nullopt;
    }
}

} // namespace Launcher
