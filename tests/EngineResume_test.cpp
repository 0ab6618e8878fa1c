// SPDX-License-Identifier: GPL-2.0-only
// A large download cut short (the launcher killed, its window closed, the
// server failing, the disk full) goes on in the next run from where the
// kept bytes end: the next run fetches exactly the rest, and the
// installation ends up equal to the release. Kept bytes that no longer fit
// the release (the file changed or went, the kept file or its record was
// tampered with) are thrown away, and the file is fetched whole.

#include "launcher/core/WindowBridge.h"
#include "launcher/patch/PatchRun.h"

#include "support/GameRelease.h"
#include "support/HostileFileServer.h"
#include "support/PatchServer.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"
#ifndef _WIN32
#include "support/SmallDisk.h"
#endif

#include <IceUtil/Config.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

using Files = QMap<QString, QByteArray>;

const QString archive = QStringLiteral("data/archive.bin");
const QString keptPart = QStringLiteral("data/.archive.bin.tavren-part");
const QString record = QStringLiteral("data/.archive.bin.tavren-resume");
const QStringList ownFiles{QStringLiteral("IcePatch2.sum"), QStringLiteral("IcePatch2.log"),
                           QStringLiteral("patch.conf")};

// Incompressible, so that the compressed stream is as long as the file and
// has many blocks.
QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

void writeConfiguration(const QString& installation, const QString& endpoint)
{
    QByteArray text = "Ice.Default.Timeout=2000\nIce.Default.InvocationTimeout=5000\n";
    for (int i = 0; i < 4; ++i) {
        const QByteArray suffix = i == 0 ? QByteArray() : QByteArray::number(i + 1);
        text += "IcePatch2.Endpoints" + suffix + '=' + (i == 0 ? endpoint : deadEndpoint()).toUtf8() + '\n';
        text += "IcePatch2.PrepatchEndpoints" + suffix + '=' + deadEndpoint().toUtf8() + '\n';
    }
    writeFileBelow(installation, QStringLiteral("patch.conf"), text);
}

QStringList runInProcess(RecordingWindow& window)
{
    window.licenseAccepted = true;
    try {
        patchThread(window, {"Launcher"}, ICE_INT_VERSION);
    } catch (const WindowClosed&) {}
    return window.statusLines();
}

QStringList runInProcess()
{
    RecordingWindow window;
    return runInProcess(window);
}

// Where the record says the next run goes on: the compressed byte it asks
// for first. -1 without a record.
qint64 resumeByte(const QString& installation)
{
    QFile file(installation + '/' + record);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("bit "))
            return line.mid(4).toLongLong() / 8;
    return -1;
}

bool leftovers(const QString& installation)
{
    return QFile::exists(installation + '/' + keptPart) || QFile::exists(installation + '/' + record);
}

// The small file's few bytes may come again.
bool servedAbout(qint64 served, qint64 expected)
{
    return served >= expected && served <= expected + 1024;
}

enum class Ending { Killed, WindowClosed, ServerFails, DiskFull };

} // namespace

Q_DECLARE_METATYPE(Ending)

class EngineResumeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cutShortRunGoesOnWhereItStopped_data();
    void cutShortRunGoesOnWhereItStopped();
    void keptBytesThatNoLongerFitAreThrownAway_data();
    void keptBytesThatNoLongerFitAreThrownAway();

private:
    // Serves the release and cuts the first run short once it has kept a
    // resume point and the server has sent `share` of the archive.
    void cutShort(const QString& installation, Ending ending, double share = 0.6);

    Files _release;
    qint64 _compressedSize = 0;
    HostileFileServer _server;
};

void EngineResumeTest::initTestCase()
{
    _release = {{archive, noise(16 << 20, 7)}, {QStringLiteral("readme.txt"), "the game\n"}};
    _server.publish(_release);
    for (const ListedEntry& entry : _server.entries())
        if (entry.path == archive.toStdString())
            _compressedSize = entry.size;
    QVERIFY(_compressedSize > (16 << 20));
}

void EngineResumeTest::cutShort(const QString& installation, Ending ending, double share)
{
    writeConfiguration(installation, _server.endpoint());
    QVERIFY(QDir::setCurrent(installation));
    const qint64 servedBefore = _server.bytesServed();
    const auto farEnough = [&] {
        return resumeByte(installation) > 0 && _server.bytesServed() - servedBefore >= qint64(_compressedSize * share);
    };
    switch (ending) {
    case Ending::Killed: {
        QProcess helper;
        helper.setWorkingDirectory(installation);
        helper.start(QStringLiteral(TAVREN_HEADLESS_PATCH_RUN), QStringList());
        QVERIFY(QTest::qWaitFor([&] { return farEnough() || helper.state() == QProcess::NotRunning; }, 60000));
        helper.kill();
        helper.waitForFinished(10000);
        QVERIFY2(farEnough(), helper.readAllStandardError().constData());
        break;
    }
    case Ending::WindowClosed: {
        RecordingWindow window;
        window.onCall = [&](const RecordingWindow::Call&) {
            if (farEnough())
                throw WindowClosed();
        };
        const QStringList lines = runInProcess(window);
        QVERIFY2(!lines.contains(QStringLiteral("Update finished sucessfully.")), qPrintable(lines.join('\n')));
        break;
    }
    case Ending::ServerFails: {
        _server.refuseFrom(archive.toStdString(), qint64(_compressedSize * share));
        const QStringList lines = runInProcess();
        _server.refuseFrom(archive.toStdString(), -1);
        QVERIFY2(lines.last().endsWith(QLatin1String("update failed!")), qPrintable(lines.join('\n')));
        break;
    }
    case Ending::DiskFull: {
        // Something else takes the rest of the disk in the middle of the run.
        QFile filler(installation + QStringLiteral("/../filler"));
        RecordingWindow window;
        window.onCall = [&](const RecordingWindow::Call&) {
            if (filler.isOpen() || !farEnough())
                return;
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(1 << 16, '\0');
            while (filler.write(block) == block.size() && filler.flush()) {}
        };
        const QStringList lines = runInProcess(window);
        QVERIFY(filler.isOpen());
        filler.close();
        QVERIFY(filler.remove());
        QVERIFY2(lines.join('\n').contains(QLatin1String("Not enough free disk space to write")),
                 qPrintable(lines.join('\n')));
        break;
    }
    }
    QVERIFY(QFile::exists(installation + '/' + keptPart));
    QVERIFY(resumeByte(installation) > 0);
}

void EngineResumeTest::cutShortRunGoesOnWhereItStopped_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<double>("share"); // of the archive sent when the run is cut short
#ifndef _WIN32
    // Under Wine a killed child's end is not seen in time; the window's
    // close leaves the same kept bytes.
    QTest::newRow("the launcher killed at 30 %") << Ending::Killed << 0.3;
    QTest::newRow("the launcher killed at 60 %") << Ending::Killed << 0.6;
    QTest::newRow("the launcher killed at 90 %") << Ending::Killed << 0.9;
#endif
    QTest::newRow("the window closed") << Ending::WindowClosed << 0.6;
    QTest::newRow("the server fails") << Ending::ServerFails << 0.6;
    QTest::newRow("the disk full") << Ending::DiskFull << 0.6;
}

void EngineResumeTest::cutShortRunGoesOnWhereItStopped()
{
    QFETCH(Ending, ending);
    QFETCH(double, share);
    Sandbox sandbox;
#ifdef _WIN32
    if (ending == Ending::DiskFull)
        QSKIP("a real full disk is a tmpfs mounted on Linux");
#else
    std::unique_ptr<SmallDisk> disk;
    if (ending == Ending::DiskFull) {
        if (::geteuid() != 0)
            QSKIP("a real full disk is a tmpfs, which only root may mount");
        disk = std::make_unique<SmallDisk>(sandbox, "48m");
        QVERIFY(disk->mounted());
    }
#endif
    const QString installation = ending == Ending::DiskFull ? sandbox.path(QStringLiteral("game")) : sandbox.root();
    QVERIFY(QDir().mkpath(installation));
    cutShort(installation, ending, share);
    if (QTest::currentTestFailed())
        return;

    const qint64 resumedFrom = resumeByte(installation);
    const qint64 servedBefore = _server.bytesServed();
    RecordingWindow window;
    const QStringList lines = runInProcess(window);
    QCOMPARE(lines.last(), QStringLiteral("Update finished sucessfully."));
    // Exactly the rest of the archive went over the wire (and the small file,
    // when the cut came before its record was written).
    QVERIFY2(servedAbout(_server.bytesServed() - servedBefore, _compressedSize - resumedFrom),
             qPrintable(QString::number(_server.bytesServed() - servedBefore)));
    QCOMPARE(firstFileDifference(_release, everyFile(installation, ownFiles)), QString());
    QVERIFY(!leftovers(installation));
}

void EngineResumeTest::keptBytesThatNoLongerFitAreThrownAway_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("the file changed on the server") << QStringLiteral("changed");
    QTest::newRow("the file is no longer listed") << QStringLiteral("unlisted");
    QTest::newRow("the kept file was tampered with") << QStringLiteral("part");
    QTest::newRow("the record was tampered with") << QStringLiteral("record");
}

void EngineResumeTest::keptBytesThatNoLongerFitAreThrownAway()
{
    QFETCH(QString, change);
    Sandbox sandbox;
    const QString installation = sandbox.root();
    cutShort(installation, Ending::WindowClosed);
    if (QTest::currentTestFailed())
        return;

    Files release = _release;
    if (change == QLatin1String("changed"))
        release[archive] = noise(16 << 20, 8);
    else if (change == QLatin1String("unlisted"))
        release.remove(archive);
    if (release != _release)
        _server.publish(release);
    if (change == QLatin1String("part")) {
        QFile part(installation + '/' + keptPart);
        QVERIFY(part.open(QIODevice::ReadWrite));
        QVERIFY(part.seek(1000));
        char kept = 0;
        QVERIFY(part.getChar(&kept));
        QVERIFY(part.seek(1000));
        QVERIFY(part.putChar(char(kept ^ 0x55)));
    } else if (change == QLatin1String("record")) {
        writeFileBelow(installation, record, "tavren-resume 1\npath data/archive.bin\nbit x\n");
    }

    const qint64 servedBefore = _server.bytesServed();
    const QStringList lines = runInProcess();
    const qint64 served = _server.bytesServed() - servedBefore;
    if (release != _release)
        _server.publish(_release);
    // With the file gone, what the cut run placed may be the whole release.
    QVERIFY2(lines.last() == QLatin1String("Update finished sucessfully.")
                 || (change == QLatin1String("unlisted") && lines.last() == QLatin1String("No new updates on server.")),
             qPrintable(lines.join('\n')));
    QCOMPARE(firstFileDifference(release, everyFile(installation, ownFiles)), QString());
    QVERIFY(!leftovers(installation));
    qint64 whole = 0;
    if (release.contains(archive))
        whole = change == QLatin1String("changed") ? qint64(bzip2(release[archive]).size()) : _compressedSize;
    if (change == QLatin1String("part"))
        // The rest, found wrong at the end, then the whole file once more.
        QVERIFY2(served > whole, qPrintable(QString::number(served)));
    else
        QVERIFY2(servedAbout(served, whole), qPrintable(QString::number(served)));
}

QTEST_GUILESS_MAIN(EngineResumeTest)
#include "EngineResume_test.moc"
