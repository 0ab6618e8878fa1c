// SPDX-License-Identifier: GPL-2.0-only
// The bridge: changes made at once on the UI thread, handed over and waited
// for from a worker, in order, each with its own value.

#include "launcher/window/Form1.h"

#include "support/EventWait.h"
#include "support/Sandbox.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <mutex>
#include <thread>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// Runs `work` on a worker thread while the UI thread keeps handling events.
void onWorker(const std::function<void()>& work)
{
    // The worker's calls wait for the UI thread, so joining straight away would leave both threads
    // waiting for each other. waitUntil() handles events until the flag is set, and the join then
    // has little left to wait for. `work` must catch its own exceptions: one that leaves a thread
    // function ends the program.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    QVERIFY(waitUntil([&] { return bool(done); }));
    worker.join();
}

QStringList statusLines(const QPlainTextEdit* log)
{
    // An empty log gives a list with one empty string, not an empty list.
    return log->toPlainText().split(QLatin1Char('\n'));
}

// Collects the messages of one logging category.
QStringList capturedStatus;
// A message handler is a plain function without captured state, so the list and the earlier
// handler live at namespace scope.
QtMessageHandler previousHandler = nullptr;
void captureStatus(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Other messages go on to the earlier handler, so the test framework's own reporting keeps
    // working during the capture.
    if (context.category && QLatin1String(context.category) == QLatin1String("tavren.status") && type == QtInfoMsg)
        capturedStatus << message;
    else if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

// Tests call the window directly for the UI thread's path and through onWorker() for the hand-over
// from a worker. Some need the UI thread to handle no events for a while; these start their own
// thread and sleep instead of calling waitUntil(). Most leave the window unshown, so that no patch
// run adds lines of its own.
class Form1BridgeTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void progressBarIsClamped_data();
    void progressBarIsClamped();
    void statusLinesStartNewLines();
    void statusLinesAreLogged();
    void clearedLogStartsWithAnEmptyLine();
    void missingNewsFileLeavesTheViewAsItWas();
    void theAgreementTakesThePlaceOfTheStartButton();
    void workerWaitsUntilTheChangeIsShown();
    void workerCallsKeepTheirOrder();
    void valuesTravelWithTheirCalls();
    void valueAlreadyShownNeedsNoHandOver();
    void heldChangesReachTheWindowTogether();
    void heldChangesOfAClosedWindowStopTheWorker();
    void workerIsStoppedOnceTheWindowHasClosed();

private:
    QProgressBar* bar() const { return _window->findChild<QProgressBar*>(QStringLiteral("progressBarPatch")); }
    QPlainTextEdit* log() const { return _window->findChild<QPlainTextEdit*>(QStringLiteral("serverStatus")); }
    QTextBrowser* news() const { return _window->findChild<QTextBrowser*>(QStringLiteral("richTextBox1")); }
    QLineEdit* box(const char* name) const { return _window->findChild<QLineEdit*>(QLatin1String(name)); }

    std::unique_ptr<Sandbox> _sandbox;
    std::unique_ptr<Form1> _window;
};

void Form1BridgeTest::init()
{
    _sandbox = std::make_unique<Sandbox>();
    _window = std::make_unique<Form1>();
}

void Form1BridgeTest::cleanup()
{
    // A shown window started its first patch run, which may still refer to
    // it: as the program entry does, the window goes once its workers ended.
    QVERIFY(waitUntil([&] { return !_window->workersRunning(); }));
    _window.reset();
    _sandbox.reset();
}

void Form1BridgeTest::progressBarIsClamped_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("shown");
    QTest::newRow("above the range") << 250 << 100;
    QTest::newRow("below the range") << -1 << 0;
    QTest::newRow("full") << 100 << 100;
    QTest::newRow("inside") << 42 << 42;
    // The two extremes show that limiting the value does not overflow on the way.
    QTest::newRow("largest int") << std::numeric_limits<int>::max() << 100;
    QTest::newRow("smallest int") << std::numeric_limits<int>::min() << 0;
}

void Form1BridgeTest::progressBarIsClamped()
{
    QFETCH(int, value);
    QFETCH(int, shown);
    _window->SetProgressBar(value);
    QCOMPARE(bar()->value(), shown);
    // Clamps to 0, so that for values above the range the worker has a real change to hand over:
    // 250 shows 100, this returns the bar to 0, and the worker's call has to bring back 100.
    _window->SetProgressBar(-5);
    onWorker([&] { _window->SetProgressBar(value); });
    QCOMPARE(bar()->value(), shown);
    QCOMPARE(bar()->minimum(), 0);
    QCOMPARE(bar()->maximum(), 100);
}

void Form1BridgeTest::statusLinesStartNewLines()
{
    _window->AddStatusText(QStringLiteral("Start patching"));
    // The window writes the first line itself when it is built, which is why other tests skip it
    // with mid(1).
    QCOMPARE(statusLines(log()),
             (QStringList{QStringLiteral("Connecting to server..."), QStringLiteral("Start patching")}));
    // An empty text still makes a line of its own. The next text holds a line break and takes two
    // lines, so three follow the two checked above.
    _window->AddStatusText(QString());
    _window->AddStatusText(
        QStringLiteral("src/Ice/Network.cpp:2714: ::Ice::ConnectionRefusedException:\nconnection refused"));
    QCOMPARE(statusLines(log()).mid(2),
             (QStringList{QString(), QStringLiteral("src/Ice/Network.cpp:2714: ::Ice::ConnectionRefusedException:"),
                          QStringLiteral("connection refused")}));
}

void Form1BridgeTest::statusLinesAreLogged()
{
    capturedStatus.clear();
    previousHandler = qInstallMessageHandler(captureStatus);
    _window->AddStatusText(QStringLiteral("Reading file list"));
    // The worker's call returns after the change was made, so its line is captured before the
    // handler is put back.
    onWorker([&] { _window->AddStatusText(QStringLiteral("Done reading file list")); });
    // Restored before the comparison, since a failing QCOMPARE returns and would leave the capture
    // in place for later tests.
    qInstallMessageHandler(previousHandler);
    QCOMPARE(capturedStatus,
             (QStringList{QStringLiteral("Reading file list"), QStringLiteral("Done reading file list")}));
}

void Form1BridgeTest::clearedLogStartsWithAnEmptyLine()
{
    _window->ClearStatusText();
    QCOMPARE(log()->toPlainText(), QString());
    _window->AddStatusText(QStringLiteral("Calculating checksum"));
    // A line is added as a break followed by the text, even to an empty log: "\nCalculating
    // checksum" splits into an empty line and the text.
    QCOMPARE(statusLines(log()), (QStringList{QString(), QStringLiteral("Calculating checksum")}));
}

void Form1BridgeTest::missingNewsFileLeavesTheViewAsItWas()
{
    _sandbox->write(QStringLiteral("License.rtf"), "{\\rtf1 The licence agreement.}");
    _window->ReloadNews(QStringLiteral("License.rtf"));
    QCOMPARE(news()->toPlainText(), QStringLiteral("The licence agreement."));
    // The sandbox holds neither this file nor tavrennews.rtf. Both threads must leave the earlier
    // text standing and, as the last check shows, write nothing to the log.
    _window->ReloadNews(QStringLiteral("RestartLauncher.rtf"));
    QCOMPARE(news()->toPlainText(), QStringLiteral("The licence agreement."));
    onWorker([&] { _window->ReloadNews(QStringLiteral("tavrennews.rtf")); });
    QCOMPARE(news()->toPlainText(), QStringLiteral("The licence agreement."));
    QCOMPARE(statusLines(log()), QStringList{QStringLiteral("Connecting to server...")});
}

void Form1BridgeTest::theAgreementTakesThePlaceOfTheStartButton()
{
    _sandbox->write(QStringLiteral("License.rtf"), "{\\rtf1 Be kind to other players.}");
    auto* start = _window->findChild<QPushButton*>(QStringLiteral("startButton"));
    auto* agreement = _window->findChild<QGroupBox*>(QStringLiteral("groupBox3"));
    onWorker([&] { _window->DisplayEULA(); });
    // The window is not shown, so isVisible() would be false for every control; isVisibleTo()
    // tells whether this one was hidden itself.
    QVERIFY(!start->isVisibleTo(_window.get()));
    QVERIFY(agreement->isVisibleTo(_window.get()));
    QCOMPARE(news()->toPlainText(), QStringLiteral("Be kind to other players."));

    // The end of a run enables the start button without showing it.
    onWorker([&] { _window->EnableStartButton(); });
    QVERIFY(start->isEnabled());
    QVERIFY(!start->isVisibleTo(_window.get()));
    QVERIFY(_window->findChild<QPushButton*>(QStringLiteral("distribution"))->isEnabled());
}

void Form1BridgeTest::workerWaitsUntilTheChangeIsShown()
{
    // Both threads note what happened in one list: the change on the UI
    // thread must come before the worker's return, every time.
    std::mutex mutex;
    // Used by both threads, hence the mutex. The order of entries is the order in which the
    // threads took the lock.
    QStringList events;
    connect(box("textBoxProgress"), &QLineEdit::textChanged, this, [&](const QString& text) {
        std::lock_guard<std::mutex> lock(mutex);
        events << QStringLiteral("shown ") + text;
    });
    onWorker([&] {
        // Each number differs from the text before it. This matters because the line edit emits
        // textChanged() only for a real change.
        for (int i = 0; i < 200; ++i) {
            _window->SetProgressText(QString::number(i));
            std::lock_guard<std::mutex> lock(mutex);
            events << QStringLiteral("returned ") + QString::number(i);
        }
    });
    QCOMPARE(events.size(), 400);
    // Every call leaves a pair: for i = 3, events[6] is "shown 3" and events[7] is "returned 3". A
    // call that returned before its change was shown could swap the two.
    for (int i = 0; i < 200; ++i) {
        QCOMPARE(events[2 * i], QStringLiteral("shown ") + QString::number(i));
        QCOMPARE(events[2 * i + 1], QStringLiteral("returned ") + QString::number(i));
    }
}

void Form1BridgeTest::workerCallsKeepTheirOrder()
{
    QList<int> shown;
    // The signal is emitted only when the value changes. The bar starts at 0, so 1 is the first
    // value noted.
    connect(bar(), &QProgressBar::valueChanged, this, [&](int value) { shown << value; });
    onWorker([&] {
        for (int value = 1; value <= 100; ++value)
            _window->SetProgressBar(value);
        for (int value : {250, -3, 50})
            _window->SetProgressBar(value);
    });
    QList<int> expected;
    for (int value = 1; value <= 100; ++value)
        expected << value;
    // The bar stands at 100 when 250 is clamped to 100, so no signal comes. Then -3 is clamped to
    // 0 and 50 passes as it is, which makes 102 entries in all.
    expected << 0 << 50; // 250 leaves the full bar as it is
    QCOMPARE(shown, expected);
}

void Form1BridgeTest::valuesTravelWithTheirCalls()
{
    // The UI thread changes the working-on line while a worker hands over its
    // own values for the same line: every value is applied as it was passed,
    // and the worker's values appear in the worker's order.
    QStringList applied;
    auto* workingOn = box("textBoxWorkingOn");
    connect(workingOn, &QLineEdit::textChanged, this, [&](const QString& text) { applied << text; });
    QTimer uiCalls;
    int uiCount = 0;
    connect(&uiCalls, &QTimer::timeout, this,
            [&] { _window->SetWorkingOnText(QStringLiteral("ui %1").arg(uiCount++)); });
    // An interval of 0 fires whenever the event loop gets round to it, so the UI's own calls fall
    // between the worker's hand-overs.
    uiCalls.start(0);
    onWorker([&] {
        for (int i = 0; i < 500; ++i)
            _window->SetWorkingOnText(QStringLiteral("worker %1").arg(i));
    });
    uiCalls.stop();

    QStringList fromWorker;
    for (const QString& text : applied) {
        // A text that starts with neither prefix would be a value neither side passed.
        QVERIFY2(text.startsWith(QLatin1String("worker ")) || text.startsWith(QLatin1String("ui ")), qPrintable(text));
        if (text.startsWith(QLatin1String("worker ")))
            fromWorker << text;
    }
    // All of the worker's texts differ from what was shown before them, so each must appear once.
    // The UI's texts are left out, as their number depends on timing.
    QCOMPARE(fromWorker.size(), 500);
    for (int i = 0; i < 500; ++i)
        QCOMPARE(fromWorker[i], QStringLiteral("worker %1").arg(i));
    // Without a call from the UI thread the two sides would not have competed and the test would
    // show nothing.
    QVERIFY(uiCount > 0);
}

void Form1BridgeTest::valueAlreadyShownNeedsNoHandOver()
{
    // Sets the values that the two threads below repeat.
    onWorker([&] {
        _window->SetProgressBar(40);
        _window->SetProgressText(QStringLiteral("Patch files download: 8 kB / 80 kB"));
        _window->SetWorkingOnText(QStringLiteral("a.dat.bz2 8 / 8 kB"));
    });
    // The UI thread handles no events now: a worker that repeats what the
    // controls show goes on all the same, and one with a new value waits.
    std::atomic<int> returned{0};
    // The first call repeats 40 and passes. The second is clamped to 100, which differs from the
    // 40 shown, so this thread has to wait for the UI thread.
    std::thread worker([&] {
        _window->SetProgressBar(40);
        _window->SetProgressBar(250); // a full bar is not shown yet
        ++returned;
    });
    std::thread repeater([&] {
        _window->SetProgressBar(40);
        _window->SetProgressText(QStringLiteral("Patch files download: 8 kB / 80 kB"));
        _window->SetWorkingOnText(QStringLiteral("a.dat.bz2 8 / 8 kB"));
        ++returned;
    });
    QElapsedTimer waited;
    waited.start();
    // Sleeps instead of using waitUntil(), which would handle events and let the waiting worker
    // through.
    while (returned < 1 && waited.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    repeater.join();
    // Gives the other worker time to return if it did not wait; the count must still be 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QCOMPARE(returned.load(), 1);
    // Events are handled again, so the pending change is applied and the second thread returns.
    QVERIFY(waitUntil([&] { return returned == 2; }));
    worker.join();
    QCOMPARE(bar()->value(), 100);
}

void Form1BridgeTest::heldChangesReachTheWindowTogether()
{
    QStringList workingOnShown;
    connect(box("textBoxWorkingOn"), &QLineEdit::textChanged, this,
            [&](const QString& text) { workingOnShown << text; });
    // The three flags split the test into phases: all changes held, the go-ahead to release them,
    // and the release finished. The window can so be checked while the changes are still pending.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::atomic<bool> released{false};
    std::thread worker([&] {
        _window->holdChanges();
        _window->AddStatusText(QStringLiteral("first"));
        _window->SetWorkingOnText(QStringLiteral("a.dat.bz2 0 / 4 kB"));
        _window->SetProgressBar(30);
        _window->SetWorkingOnText(QStringLiteral("a.dat.bz2 4 / 4 kB"));
        _window->AddStatusText(QStringLiteral("second"));
        _window->SetWorkingOnText(QStringLiteral("Unpacking files"));
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        _window->releaseChanges();
        released = true;
    });
    // The UI thread handles no events meanwhile: held calls return at once.
    QElapsedTimer waited;
    waited.start();
    // The limit ends the loop if a held call waits for the UI thread after all, which would keep
    // the flag unset.
    while (!held && waited.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QVERIFY(held);
    // The worker has set 30 by now, but the window still shows the bar's starting value.
    QCOMPARE(bar()->value(), 0);
    QVERIFY(box("textBoxWorkingOn")->text().isEmpty());
    // Another worker's change is not held with them.
    onWorker([&] { _window->AddStatusText(QStringLiteral("from another worker")); });
    QCOMPARE(statusLines(log()).mid(1), QStringList{QStringLiteral("from another worker")});

    release = true;
    // Releasing hands the changes to the UI thread and waits, so events must be handled here
    // before the join.
    QVERIFY(waitUntil([&] { return bool(released); }));
    worker.join();
    // In order, and a value held behind another of its control is never shown.
    QCOMPARE(statusLines(log()).mid(1),
             (QStringList{QStringLiteral("from another worker"), QStringLiteral("first"), QStringLiteral("second")}));
    // Three texts were held for this control and the last alone is shown. Status lines add to the
    // log instead of replacing one another, so both of them arrive.
    QCOMPARE(workingOnShown, QStringList{QStringLiteral("Unpacking files")});
    QCOMPARE(bar()->value(), 30);
    // The held values count as shown: repeating one needs no hand-over.
    onWorker([&] { _window->SetWorkingOnText(QStringLiteral("Unpacking files")); });
    QCOMPARE(workingOnShown.size(), 1);
}

void Form1BridgeTest::heldChangesOfAClosedWindowStopTheWorker()
{
    _window->show();
    // A plain bool is enough: it is written before the worker ends and read after the join.
    bool stopped = false;
    std::atomic<bool> held{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        _window->holdChanges();
        _window->AddStatusText(QStringLiteral("late line"));
        held = true;
        // Keeps the release until the window has closed, so it meets a closed window on every run
        // of the test.
        while (!closed)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Holding did not report anything to the worker; the exception comes with the release. It
        // is caught here because one leaving the thread function would end the program.
        try {
            _window->releaseChanges();
        } catch (const WindowClosed&) {
            stopped = true;
        }
        done = true;
    });
    QVERIFY(waitUntil([&] { return bool(held); }));
    _window->close();
    closed = true;
    QVERIFY(waitUntil([&] { return bool(done); }));
    worker.join();
    QVERIFY(stopped);
    // The line held before the window closed is dropped, not added late.
    QVERIFY(!statusLines(log()).contains(QStringLiteral("late line")));
}

void Form1BridgeTest::workerIsStoppedOnceTheWindowHasClosed()
{
    _window->show();
    _window->close();
    bool stopped = false;
    onWorker([&] {
        // Caught inside the work, as onWorker() lets no exception out of its thread.
        try {
            _window->AddStatusText(QStringLiteral("late line"));
        } catch (const WindowClosed&) {
            stopped = true;
        }
    });
    QVERIFY(stopped);
    // The call must both throw and leave the log as it was.
    QVERIFY(!log()->toPlainText().contains(QStringLiteral("late line")));
    // The run the window started when it was shown ends in the same way.
    QVERIFY(waitUntil([&] { return !_window->workersRunning(); }));
}

// Widgets need a full GUI application object, which this main creates.
QTEST_MAIN(Form1BridgeTest)
#include "Form1Bridge_test.moc"
