// SPDX-License-Identifier: GPL-2.0-only
#include "hardening/FaultScenario.h"

#include "launcher/patch/PatchRun.h"

#include <IceUtil/Config.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

namespace Launcher::Testing {

namespace {

// Archives are matched by ending at any depth, the two IcePatch2 files only directly below the
// root: "q/assets.q.bz2" is left out, but "q/IcePatch2.sum" would be kept.
bool isBookkeeping(const QString& relative)
{
    return relative.endsWith(QLatin1String(".bz2")) || relative == QLatin1String("IcePatch2.sum")
        || relative == QLatin1String("IcePatch2.log");
}

// An empty result stands for an empty file as well as for one that cannot be opened; a caller that
// must tell them apart passes `exists`.
QByteArray readFile(const QString& path, bool* exists = nullptr)
{
    QFile in(path);
    const bool opened = in.open(QIODevice::ReadOnly);
    if (exists)
        *exists = opened;
    return opened ? in.readAll() : QByteArray();
}

} // namespace

TreeSnapshot snapshotTree(const QString& root)
{
    TreeSnapshot files;
    // Without QDir::Hidden, files whose names start with a dot would be missing from the snapshot.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Keys are relative to the root, so lostFile can look up the same key below the
        // installation and below the server's tree.
        const QString relative = QDir(root).relativeFilePath(file);
        if (!isBookkeeping(relative))
            files.insert(relative, readFile(file));
    }
    return files;
}

QString lostFile(const TreeSnapshot& before, const QString& root, const QString& serverRoot)
{
    // QMap iterates in key order, so with several lost files the one reported is the first by
    // name.
    for (auto file = before.cbegin(); file != before.cend(); ++file) {
        bool exists = false;
        const QByteArray now = readFile(QDir(root).filePath(file.key()), &exists);
        if (!exists)
            return QStringLiteral("missing: ") + file.key();
        bool published = false;
        const QByteArray release = readFile(QDir(serverRoot).filePath(file.key()), &published);
        // `published` has to be checked first: an unpublished file reads as empty, and an
        // installed file cut down to nothing would then pass as equal to its release.
        if (now != file.value() && !(published && now == release))
            return QStringLiteral("damaged: ") + file.key();
    }
    return {};
}

bool endedWithButtonsEnabled(const RecordingWindow& window)
{
    const std::vector<RecordingWindow::Call> calls = window.calls();
    return window.count(QStringLiteral("EnableStartButton")) == 1 && !calls.empty()
        && calls.back().operation == QLatin1String("EnableStartButton");
}

QStringList lastStatusLines(const RecordingWindow& window, int count)
{
    const QStringList lines = window.statusLines();
    // With 5 lines and a count of 2 this starts at index 3; with fewer lines than `count` it
    // starts at 0 and returns them all.
    return lines.mid(qMax(0, int(lines.size()) - count));
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random{seed};
    QByteArray bytes(size, Qt::Uninitialized);
    // One draw per byte, of which the low 8 bits are kept. For one seed, a shorter array is
    // therefore the beginning of a longer one.
    for (char& byte : bytes)
        byte = char(random.generate());
    return bytes;
}

void writeRelease(const ServerTree& tree, int version, qsizetype archiveSize)
{
    const QByteArray number = QByteArray::number(version);
    tree.write(QStringLiteral("tavrennews.rtf"), "{\\rtf1 Tavren news of release " + number + ".}");
    // The licence text does not depend on the version, so an update also meets a file that stays
    // the same.
    tree.write(QStringLiteral("License.rtf"), "{\\rtf1 Licence agreement.}");
    tree.write(QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe"),
               QByteArray(2000, 'c') + "VERSION=" + number);
    tree.write(QStringLiteral("Code/Gameclient/win32/GameClient/client.cfg"), "release=" + number + '\n');
    tree.write(QStringLiteral("q/PublicRelease/assets.ver"), number + '\n');
    // Seeding with the version gives two releases archives of equal size but different content.
    tree.write(QStringLiteral("q/PublicRelease/assets.q"), randomBytes(archiveSize, quint32(version)));
    tree.publish();
}

void writePatchConfiguration(const Sandbox& sandbox, QStringList endpoints, const QString& prepatchEndpoint,
                             const QByteArray& extra)
{
    // One given endpoint becomes that endpoint followed by three dead ones. Entries beyond the
    // fourth are not written.
    while (endpoints.size() < 4)
        endpoints << deadEndpoint();
    // An empty value does not switch the prepatch phase off: Ice drops empty
    // properties, so the built-in endpoints would take their place.
    QStringList prepatchEndpoints{prepatchEndpoint.isEmpty() ? deadEndpoint() : prepatchEndpoint};
    while (prepatchEndpoints.size() < 4)
        prepatchEndpoints << deadEndpoint();
    QByteArray text;
    for (int i = 0; i < 4; ++i) {
        // The first key has no number and the others count from 2: "IcePatch2.Endpoints",
        // "IcePatch2.Endpoints2" and so on up to 4.
        const QByteArray suffix = i == 0 ? QByteArray() : QByteArray::number(i + 1);
        text += "IcePatch2.Endpoints" + suffix + '=' + endpoints[i].toUtf8() + '\n';
        text += "IcePatch2.PrepatchEndpoints" + suffix + '=' + prepatchEndpoints[i].toUtf8() + '\n';
    }
    sandbox.write(QStringLiteral("patch.conf"), text + extra);
}

UpdateScenario::UpdateScenario(qsizetype archiveSize)
{
    // The order matters: release 1 is published, served and installed by a real run before release
    // 2 replaces it in the same tree.
    writeRelease(release, 1, archiveSize);
    serve();
    RecordingWindow first;
    run(first);
    // Ends the whole process, since no test could mean anything without the installed release. The
    // text must match the launcher's message letter for letter, spelling included.
    if (first.statusLines().last() != QLatin1String("Update finished sucessfully."))
        qFatal("the installation of release 1 could not be set up");
    writeRelease(release, 2, archiveSize);
    serve();
    installed = snapshotTree(sandbox.root());
    // Tests point the configuration elsewhere as they go.
    installed.remove(QStringLiteral("patch.conf"));
}

void UpdateScenario::serve(const QByteArray& extraConfiguration)
{
    // Stops the old server before the new one starts; assignment alone would construct the second
    // while the first still ran.
    server.reset();
    server = std::make_unique<PatchServer>(release);
    // Written after each start, because the endpoint is taken from the new server. The prepatch
    // endpoint is left empty, so all four of those are dead.
    writePatchConfiguration(sandbox, {server->endpoint()}, {}, extraConfiguration);
}

void UpdateScenario::run(RecordingWindow& window) const
{
    // Must be set before the run starts, as the run may ask for the licence.
    window.licenseAccepted = true;
    patchThread(window, {"Launcher"}, ICE_INT_VERSION);
}

} // namespace Launcher::Testing
