// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/release/ReleasePath.h"

#include "launcher/release/ReleaseManifest.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace Launcher {

namespace {

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

bool hasIcePatchSuffix(const QString& name)
{
    static const std::array<QLatin1String, 4> suffixes{QLatin1String(".bz2"), QLatin1String(".bz2temp"),
                                                       QLatin1String(".md5"), QLatin1String(".tot")};
    return std::any_of(suffixes.begin(), suffixes.end(), [&](QLatin1String s) { return name.endsWith(s); });
}

bool isTopLevelBookkeeping(const QString& path)
{
    return path == QLatin1String("IcePatch2.sum") || path == QLatin1String("IcePatch2.log") || path == manifestFileName
        || path == signatureFileName;
}

} // namespace

bool isLeftOutOfRelease(const QString& path)
{
    if (isTopLevelBookkeeping(path))
        return true;
    const QStringList components = path.split(u'/');
    return std::any_of(components.begin(), components.end(), hasIcePatchSuffix);
}

QString releasePathProblem(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("the path is empty");
    if (std::any_of(path.begin(), path.end(), isControl))
        return QStringLiteral("the path holds a control character");
    if (path.contains(u'\\'))
        return QStringLiteral("the path holds a backslash");
    if (path.contains(u':'))
        return QStringLiteral("the path holds a colon");
    if (path.startsWith(u'/'))
        return QStringLiteral("the path is absolute");
    const QStringList components = path.split(u'/');
    for (const QString& component : components) {
        if (component.isEmpty())
            return QStringLiteral("the path has an empty component");
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return QStringLiteral("the path has a \"%1\" component").arg(component);
    }
    if (isLeftOutOfRelease(path))
        return QStringLiteral("the path names a file that IcePatch2 or the manifest keeps for itself");
    return {};
}

QString assetVersionProblem(const QString& version)
{
    if (version.isEmpty() || version.size() > 20)
        return QStringLiteral("the version is not 1 to 20 characters long");
    const bool printable =
        std::all_of(version.begin(), version.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
    if (!printable)
        return QStringLiteral("the version holds a character other than printable ASCII");
    if (version.contains(u'/') || version.contains(u'\\') || version.contains(u':')
        || version.contains(QLatin1String("..")))
        return QStringLiteral("the version holds a slash, a backslash, a colon or \"..\"");
    return {};
}

} // namespace Launcher
