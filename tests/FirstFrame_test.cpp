// SPDX-License-Identifier: GPL-2.0-only
// The window's first frame comes first: the news and the patch engine wait for
// it, and nothing waits for a frame that never comes.

#include "launcher/window/FirstFrame.h"
#include "launcher/window/Form1.h"

#include "hardening/FaultScenario.h"
#include "support/EventWait.h"
#include "support/Sandbox.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <atomic>
#include <dlfcn.h>
#include <thread>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// RTLD_NOLOAD makes dlopen return a handle only if the library is already in the process, so
// asking does not load it. A handle obtained this way still raises the reference count, which
// dlclose has to lower again.
bool patchEngineLoaded()
{
    const QByteArray path = QFile::encodeName(QCoreApplication::applicationDirPath() + "/libTavrenPatch.so");
    void* module = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
    if (module)
        dlclose(module);
    return module != nullptr;
}

// Notes, in order, the first paint of each watched widget.
class PaintLog : public QObject {
public:
    void watch(QWidget* widget, const QString& name)
    {
        _names.insert(widget, name);
        widget->installEventFilter(this);
    }
    QStringList firstPaints() const { return _order; }
    // Called as the first of the watched paints begins.
    std::function<void()> atFirstWindowPaint;

protected:
    // A filter runs before the widget handles the event, so a name is noted as painting begins.
    // Later paints of the same widget find their name in the list and add nothing.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !_order.contains(_names.value(watched))) {
            // The callback runs for whichever watched widget paints first, before its name is
            // added. The test has to check the order of names to know that it was the window.
            if (_order.isEmpty() && atFirstWindowPaint)
                atFirstWindowPaint();
            _order << _names.value(watched);
        }
        // False passes the event on; true would swallow the paint and change what is being
        // observed.
        return false;
    }

private:
    // The keys serve for lookup alone and are not dereferenced.
    QHash<QObject*, QString> _names;
    QStringList _order;
};

} // namespace

class FirstFrameTest : public QObject {
    Q_OBJECT

private slots:
    // First, while this program has not loaded the engine yet.
    void launcherShowsItsWindowBeforeTheNewsAndTheEngine();

    void waitersGoOnOnceTheFrameIsPainted();
    void windowThatIsNeverPaintedCountsAsShownSoon();
    void closingReleasesWaiters();
};

void FirstFrameTest::launcherShowsItsWindowBeforeTheNewsAndTheEngine()
{
    Sandbox sandbox;
    sandbox.write(QStringLiteral("tavrennews.rtf"), "{\\rtf1 {\\b Harvest} festival in Tavren.}");
    writePatchConfiguration(sandbox, {}); // every server dead
    QVERIFY(!patchEngineLoaded());

    Form1 window;
    auto* news = window.findChild<QTextBrowser*>(QStringLiteral("richTextBox1"));
    // The view holds the news from the start; only laying it out waits.
    QCOMPARE(news->toPlainText(), QStringLiteral("Harvest festival in Tavren."));

    PaintLog paints;
    paints.watch(&window, QStringLiteral("window"));
    // A text browser is a scroll area and draws its text in the viewport, so that is the widget
    // receiving the paint events of the news.
    paints.watch(news->viewport(), QStringLiteral("news"));
    // Starts as true so that the check below fails if the callback was never called.
    bool engineAtFirstPaint = true;
    paints.atFirstWindowPaint = [&] { engineAtFirstPaint = patchEngineLoaded(); };
    window.show();

    QVERIFY(waitUntil([&] { return paints.firstPaints().size() == 2; }, 10000));
    QCOMPARE(paints.firstPaints(), (QStringList{QStringLiteral("window"), QStringLiteral("news")}));
    QVERIFY(!engineAtFirstPaint);

    // Then the run loads the engine and ends with the dead servers' lines.
    auto* distribution = window.findChild<QPushButton*>(QStringLiteral("distribution"));
    // Both conditions are needed: the button is enabled by a change from the run, and its worker
    // may still be finishing after that.
    QVERIFY(waitUntil([&] { return distribution->isEnabled() && !window.workersRunning(); }));
    QVERIFY(patchEngineLoaded());
    const QString status = window.findChild<QPlainTextEdit*>(QStringLiteral("serverStatus"))->toPlainText();
    QVERIFY2(status.endsWith(QStringLiteral("Network error - update failed!")), qPrintable(status));
}

void FirstFrameTest::waitersGoOnOnceTheFrameIsPainted()
{
    QWidget window;
    window.resize(200, 100);
    // Made before the window is shown, so that the first paint cannot pass unnoticed.
    FirstFrame frame(&window);
    PaintLog paints;
    paints.watch(&window, QStringLiteral("window"));

    QStringList events;
    // The text records which paints had been seen when the task ran. A task run too early would
    // leave "task after " with nothing behind it.
    frame.whenShown([&] { events << QStringLiteral("task after ") + paints.firstPaints().join(' '); });
    std::atomic<bool> workerSawFrame{false};
    // The worker may wait 60 seconds, but the UI thread allows 10 for the frame. A true result
    // therefore comes from the frame and not from a wait that ran out.
    std::thread worker([&] { workerSawFrame = frame.waitUntilShown(std::chrono::seconds(60)); });
    QVERIFY(!frame.shown());

    window.show();
    QVERIFY(waitUntil([&] { return frame.shown(); }, 10000));
    worker.join();
    QVERIFY(workerSawFrame);
    QCOMPARE(events, QStringList{QStringLiteral("task after window")});

    // Once shown, a task runs at once.
    frame.whenShown([&] { events << QStringLiteral("late task"); });
    QCOMPARE(events.last(), QStringLiteral("late task"));
}

void FirstFrameTest::windowThatIsNeverPaintedCountsAsShownSoon()
{
    QWidget window;
    // With updates disabled the widget gets no paint events, so whatever releases the task must
    // work without one. The empty paint log below confirms this.
    window.setUpdatesEnabled(false);
    FirstFrame frame(&window);
    PaintLog paints;
    paints.watch(&window, QStringLiteral("window"));
    bool ran = false;
    frame.whenShown([&] { ran = true; });

    window.show();
    QVERIFY(waitUntil([&] { return ran; }, 5000));
    QVERIFY(paints.firstPaints().isEmpty());
    // A wait of zero gives true only if the window already counts as shown, so waiting threads are
    // covered as well as tasks.
    QVERIFY(frame.waitUntilShown(std::chrono::milliseconds(0)));
}

// The window is not shown at all, which leaves windowClosed() as the one event that can end the
// wait.
void FirstFrameTest::closingReleasesWaiters()
{
    QWidget window;
    FirstFrame frame(&window);
    std::atomic<bool> done{false};
    // Starts as true so that false must come from the wait itself. It needs no atomic, because it
    // is read after the join.
    bool sawFrame = true;
    std::thread worker([&] {
        sawFrame = frame.waitUntilShown(std::chrono::seconds(60));
        done = true;
    });
    frame.windowClosed();
    // The limit of 10 seconds is far below the worker's 60, so finishing in time means the wait
    // was cut short.
    QVERIFY(waitUntil([&] { return done.load(); }, 10000));
    worker.join();
    QVERIFY(!sawFrame);
}

QTEST_MAIN(FirstFrameTest)
#include "FirstFrame_test.moc"
