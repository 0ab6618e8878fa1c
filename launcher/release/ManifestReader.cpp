// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/release/ManifestReader.h"

#include "launcher/release/ReleaseError.h"
#include "launcher/release/ReleasePath.h"

#include <QList>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace Launcher {

namespace {

// The kinds of entry lines, in the order in which their blocks follow each other.
enum class Kind { directory, file, delta };

std::optional<Kind> kindOf(const QByteArray& word)
{
    if (word == "dir")
        return Kind::directory;
    if (word == "file")
        return Kind::file;
    if (word == "delta")
        return Kind::delta;
    return std::nullopt;
}

// The lines of one manifest, read front to back; every refusal names the line.
class LineReader {
public:
    // Relies on readManifest having checked for the final line break: "a\nb\n" splits into "a",
    // "b" and an empty piece. Without that break, removeLast would drop a real line.
    explicit LineReader(const QByteArray& bytes) : _lines(bytes.split('\n'))
    {
        // The text ends with a line break, so the last piece is empty.
        _lines.removeLast();
    }

    bool atEnd() const { return _next == _lines.size(); }

    QByteArray next(const char* what)
    {
        if (atEnd())
            fail(QStringLiteral("the manifest ends before its %1 line").arg(QLatin1String(what)));
        return _lines[_next++];
    }

    // next() has already moved _next past the line it returned, so the index doubles as the
    // 1-based number of the line last read: after the first call it is 1. When the text ends too
    // early, the number is that of the last line present.
    [[noreturn]] void fail(const QString& reason) const
    {
        throw ReleaseError(QStringLiteral("line %1: %2").arg(_next).arg(reason));
    }

private:
    QList<QByteArray> _lines;
    qsizetype _next = 0;
};

// Splits off the first `count` space-separated fields; the rest of the line,
// spaces and all, is the last field (a path).
std::optional<QList<QByteArray>> fields(const QByteArray& line, int count)
{
    QList<QByteArray> result;
    qsizetype from = 0;
    // The result holds count + 1 entries. With a count of 3, "H 12 x a b.txt" gives "H", "12", "x"
    // and "a b.txt"; with 0 the whole text is the path. Two spaces in a row yield an empty field
    // and are not skipped.
    for (int i = 0; i < count; ++i) {
        const qsizetype space = line.indexOf(' ', from);
        if (space < 0)
            return std::nullopt;
        result << line.mid(from, space - from);
        from = space + 1;
    }
    result << line.mid(from);
    return result;
}

// Accepts one spelling per number: "0" and "12" pass, while "", "007", "+5" and " 5" do not.
// toLongLong alone would let signs and surrounding blanks through.
std::optional<qint64> decimal(const QByteArray& text)
{
    const bool digits =
        !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || (text.size() > 1 && text.startsWith('0')))
        return std::nullopt;
    // Digits alone may still exceed 64 bits: 9223372036854775808 clears ok and is refused like any
    // malformed number.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QByteArray> sha256(const QByteArray& text)
{
    // Length and digits are checked before decoding because fromHex skips characters that are not
    // hexadecimal and would quietly return a shorter digest. What passes decodes to exactly 32
    // bytes.
    const bool hex = text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    return hex ? std::optional<QByteArray>(QByteArray::fromHex(text)) : std::nullopt;
}

QString checkedPath(const LineReader& lines, const QByteArray& bytes)
{
    // readManifest has already refused bytes that are not UTF-8, so no replacement character can
    // slip in here and the path stands for exactly the bytes listed.
    QString path = QString::fromUtf8(bytes);
    const QString problem = releasePathProblem(path);
    if (!problem.isEmpty())
        lines.fail(problem + QStringLiteral(": ") + path);
    return path;
}

qint64 checkedSize(const LineReader& lines, const QByteArray& text)
{
    const std::optional<qint64> size = decimal(text);
    if (!size)
        lines.fail(QStringLiteral("the size is not a decimal number without leading zeros"));
    return *size;
}

QByteArray checkedSha256(const LineReader& lines, const QByteArray& text)
{
    const std::optional<QByteArray> digest = sha256(text);
    if (!digest)
        lines.fail(QStringLiteral("the SHA-256 is not 64 lowercase hexadecimal digits"));
    return *digest;
}

void readHead(LineReader& lines, ReleaseManifest& manifest)
{
    const QByteArray header = lines.next("header");
    if (header != manifestHeader) {
        // A known name with another version gets its own message, so that a newer or older format
        // is not mistaken for an unrelated file.
        if (header.startsWith("tavren-release-manifest "))
            lines.fail(QStringLiteral("the manifest's format version is not one this program reads"));
        lines.fail(QStringLiteral("this is not a Tavren release manifest"));
    }

    const QByteArray channel = lines.next("channel");
    if (!channel.startsWith("channel "))
        lines.fail(QStringLiteral("the channel is missing"));
    manifest.channel = QString::fromUtf8(channel.mid(8));
    if (manifest.channel.isEmpty() || manifest.channel.trimmed() != manifest.channel)
        lines.fail(QStringLiteral("the channel is empty or starts or ends with a blank"));

    const QByteArray release = lines.next("release");
    if (!release.startsWith("release "))
        lines.fail(QStringLiteral("the release number is missing"));
    const std::optional<qint64> number = decimal(release.mid(8));
    // decimal() lets "0" through, so zero is refused here.
    if (!number || *number == 0)
        lines.fail(QStringLiteral("the release number is not a positive decimal number without leading zeros"));
    manifest.release = *number;
}

// Reads one entry line into the manifest and returns its path's bytes.
QByteArray readEntry(const LineReader& lines, Kind kind, const QByteArray& rest, ReleaseManifest& manifest)
{
    // A directory line holds a path alone. File and delta lines put three fields before it:
    // digest, size, and then the executable flag or the delta's version.
    const int leading = kind == Kind::directory ? 0 : 3;
    const std::optional<QList<QByteArray>> parts = fields(rest, leading);
    if (!parts)
        lines.fail(QStringLiteral("the line has too few fields"));
    const QByteArray& pathBytes = parts->last();
    const QString path = checkedPath(lines, pathBytes);

    switch (kind) {
    case Kind::directory:
        manifest.directories << path;
        break;
    case Kind::file: {
        ReleaseFile file{path, checkedSize(lines, parts->at(1)), false, checkedSha256(lines, parts->at(0))};
        if (parts->at(2) != "x" && parts->at(2) != "-")
            lines.fail(QStringLiteral("the executable flag is neither \"x\" nor \"-\""));
        file.executable = parts->at(2) == "x";
        manifest.files.push_back(file);
        break;
    }
    case Kind::delta: {
        const QString version = QString::fromUtf8(parts->at(2));
        const QString problem = assetVersionProblem(version);
        if (!problem.isEmpty())
            lines.fail(problem);
        // ReleaseDelta is built without the path from the line, so that path must equal the one
        // derived from the version; a different one would be lost unnoticed.
        if (path != deltaPathFor(version))
            lines.fail(QStringLiteral("the delta's path is not %1").arg(deltaPathFor(version)));
        manifest.deltas.push_back(
            ReleaseDelta{version, checkedSize(lines, parts->at(1)), checkedSha256(lines, parts->at(0))});
        break;
    }
    }
    // The raw bytes are returned, not the QString, because the caller checks the order by bytes.
    return pathBytes;
}

QString parentOf(const QString& path)
{
    // "a/b/c" gives "a/b". A name without a slash gives an empty string, which stands for the root
    // and needs no entry.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// The tree the entries describe must be one that IcePatch2 can serve and the
// launcher can check: each path once, and each parent a listed directory.
void checkTree(const ReleaseManifest& manifest)
{
    const QSet<QString> directories(manifest.directories.begin(), manifest.directories.end());
    QSet<QString> files;
    // Looking one level up is enough, as the directories go through the same check: "a/b/c.txt"
    // needs "a/b", which in turn needs "a".
    auto needsParent = [&](const QString& path) {
        const QString parent = parentOf(path);
        if (!parent.isEmpty() && !directories.contains(parent))
            throw ReleaseError(QStringLiteral("the directory of %1 is not listed").arg(path));
    };
    for (const QString& directory : manifest.directories)
        needsParent(directory);
    for (const ReleaseFile& file : manifest.files) {
        // Repeats within one kind were already refused by the strict order in readManifest; what
        // is left to find here is a path shared between kinds.
        if (directories.contains(file.path))
            throw ReleaseError(QStringLiteral("%1 is listed both as a directory and as a file").arg(file.path));
        needsParent(file.path);
        files.insert(file.path);
    }
    if (!manifest.deltas.empty() && !files.contains(assetArchivePath))
        throw ReleaseError(QStringLiteral("the manifest lists a delta but no %1").arg(assetArchivePath));
    // Deltas stand apart from the tree: their parent directory need not be listed, but their paths
    // must not collide with an entry of it.
    for (const ReleaseDelta& delta : manifest.deltas) {
        if (directories.contains(delta.path()) || files.contains(delta.path()))
            throw ReleaseError(QStringLiteral("%1 is listed both as a delta and in the release").arg(delta.path()));
    }
}

} // namespace

ReleaseManifest readManifest(const QByteArray& bytes)
{
    // The size is checked first, so an oversized input is refused before it is decoded or split.
    if (bytes.size() > maximumManifestSize)
        throw ReleaseError(QStringLiteral("the manifest is %1 bytes long, more than the %2 allowed")
                               .arg(bytes.size())
                               .arg(maximumManifestSize));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works only when its result is converted to a QString, so this variable is needed
    // for hasError() to mean anything. Being stateless, it also counts a sequence cut off at the
    // end as an error.
    const QString decoded = utf8(bytes);
    if (utf8.hasError())
        throw ReleaseError(QStringLiteral("the manifest is not UTF-8 text"));
    if (!bytes.endsWith('\n'))
        throw ReleaseError(QStringLiteral("the manifest does not end with a line break"));
    const bool controls = std::any_of(bytes.begin(), bytes.end(), [](char c) {
        // Where char is signed, the bytes of non-ASCII characters are negative and would count as
        // below 0x20 without this cast. Tabs and carriage returns are refused, so a text with CRLF
        // line ends fails.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\n') || byte == 0x7f;
    });
    if (controls)
        throw ReleaseError(QStringLiteral("the manifest holds a control character"));

    LineReader lines(bytes);
    ReleaseManifest manifest;
    readHead(lines, manifest);

    // Starting at the lowest kind lets a manifest without directories begin with a file or a
    // delta.
    Kind current = Kind::directory;
    QByteArray previousPath;
    while (!lines.atEnd()) {
        const QByteArray line = lines.next("entry");
        const qsizetype space = line.indexOf(' ');
        const std::optional<Kind> kind = kindOf(line.left(space));
        // Without a space, left(-1) returns the whole line, so a bare "dir" would pass as a kind;
        // the test of space catches it.
        if (space < 0 || !kind)
            lines.fail(QStringLiteral("the line is not a \"dir\", \"file\" or \"delta\" entry"));
        if (*kind < current)
            lines.fail(QStringLiteral("the entry stands out of order: directories, then files, then deltas"));
        // The order of paths starts afresh in each block: "file a" may follow "dir z".
        if (*kind != current)
            previousPath.clear();
        current = *kind;
        const QByteArray path = readEntry(lines, *kind, line.mid(space + 1), manifest);
        // Strictly rising order puts equal paths next to each other, so comparing with one
        // predecessor finds every repeat within a block. The order is by byte value: "B" comes
        // before "a", and "a-b" before "a/b".
        if (!previousPath.isEmpty() && !(previousPath < path))
            lines.fail(path == previousPath ? QStringLiteral("the path is listed twice")
                                            : QStringLiteral("the entry stands out of order of the paths' bytes"));
        previousPath = path;
    }
    checkTree(manifest);
    return manifest;
}

} // namespace Launcher
