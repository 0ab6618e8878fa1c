// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/window/Form1.h"

#include "launcher/client/GameClient.h"
#include "launcher/core/BackgroundThread.h"
#include "launcher/core/IceCommandLine.h"
#include "launcher/core/OutsideText.h"
#include "launcher/core/PatchModule.h"
#include "launcher/fileops/LibraryRepair.h"
#include "launcher/process/ChildProcess.h"
#include "launcher/trust/InstalledRelease.h"
#include "launcher/window/FirstFrame.h"
#include "launcher/window/HandOver.h"
#include "launcher/window/PaintPacer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTextBrowser>

#include <algorithm>

static void initLauncherResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace Launcher {

Form1::Form1() : _handOver(new HandOver(this))
{
    initLauncherResources();
    licenseAccepted = false;
    new_launcher = false;
    distributionRelease.store(QStringLiteral("Testing"));
    force_thorough = false;

    InitializeComponent();
    // A patch run changes the window several times per file; painting every
    // change would make the window, not the download, set the run's pace.
    new PaintPacer(this);
    _firstFrame = new FirstFrame(this);
    loadDefaults();
    // A missing or unreadable news file leaves "No news found." in the view.
    loadNewsFile(QStringLiteral("tavrennews.rtf"));
    // The news is laid out and painted once the window's first frame is on
    // screen: its fonts and pictures would otherwise hold that frame up.
    richTextBox1->viewport()->hide();
    _firstFrame->whenShown([this] { richTextBox1->viewport()->show(); });
}

// Reached only when no worker refers to the window any more: the program entry
// ends the process without destroying the window while one still runs.
Form1::~Form1() = default;

bool Form1::workersRunning() const
{
    return std::any_of(_workers.begin(), _workers.end(),
                       [](const std::shared_ptr<BackgroundThread>& worker) { return worker->isAlive(); });
}

void Form1::keepTrackOf(const std::shared_ptr<BackgroundThread>& worker)
{
    _workers.erase(std::remove_if(_workers.begin(), _workers.end(),
                                  [](const std::shared_ptr<BackgroundThread>& ended) { return !ended->isAlive(); }),
                   _workers.end());
    _workers.push_back(worker);
}

void Form1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_loaded) {
        _loaded = true;
        Form1_Load();
    }
}

void Form1::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Dispose();
}

// Stops a live patch run: its next hand-over to the window ends it, and the UI
// thread never waits for it. The game client itself is never stopped.
void Form1::Dispose()
{
    _closed = true;
    _handOver->close();
    _firstFrame->windowClosed();
}

void Form1::Form1_Load()
{
    updateLauncher();
}

void Form1::updateLauncher()
{
    // The window comes first: a run started as it is shown waits for its first
    // frame before it loads the patch engine.
    const bool afterFirstFrame = isVisible() && !_firstFrame->shown();
    auto worker = std::make_shared<BackgroundThread>(
        [this, afterFirstFrame, programDirectory = QCoreApplication::applicationDirPath()] {
            if (afterFirstFrame)
                _firstFrame->waitUntilShown(std::chrono::seconds(1));
            patchThread(programDirectory);
        });
    trd = worker;
    keepTrackOf(worker);
    try {
        worker->start();
    } catch (const std::exception& error) {
        updateNotStarted(QString::fromLocal8Bit(error.what()));
    }
}

// Any thread: the player learns why, and may try again.
void Form1::updateNotStarted(const QString& reason)
{
    AddStatusText(QStringLiteral("Error: could not start the update: %1").arg(outsideText(reason)));
    EnableStartButton();
}

// The directory the program lies in is looked up for its patch engine module
// alone; every file the run works on is relative to the current directory.
void Form1::patchThread(const QString& programDirectory)
{
    QString error;
    PatchModuleEntry run = loadPatchModule(programDirectory, error);
    // An engine that does not load beside replacements of its libraries is most
    // likely a self-update that did not finish: what failed to load was never
    // mapped, so the replacements can be swapped in and loaded at once.
    if (!run && engineLibraryDelivered() && repairLibraries(*this, installedReleaseCheck(distributionRelease.load())))
        run = loadPatchModule(programDirectory, error);
    if (!run) {
        updateNotStarted(error);
        return;
    }
    run(*this, iceCommandLine());
}

void Form1::waitThread(const std::shared_ptr<ChildProcess>& client)
{
    Launcher::waitThread(*this, *client);
}

} // namespace Launcher
