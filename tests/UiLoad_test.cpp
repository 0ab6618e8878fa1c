// SPDX-License-Identifier: GPL-2.0-only
// The window under a flood of updates from a worker: every one is shown, in
// order, while the UI thread goes on serving its own events.

#include "load/LoadWindow.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

constexpr int updates = 100000;

QString logLine(int i)
{
    return QStringLiteral("Status line %1 of the load").arg(i);
}

} // namespace

class UiLoadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void progressFloodIsShownInOrderWhileTheWindowRuns();
    void statusLogKeepsEveryLine();
};

void UiLoadTest::initTestCase()
{
    // The window copies every status line to this category.
    QLoggingCategory::setFilterRules(QStringLiteral("tavren.status.info=false"));
}

void UiLoadTest::progressFloodIsShownInOrderWhileTheWindowRuns()
{
    LoadWindow load;
    // A start that differs from the first update, which therefore shows.
    load.window().SetProgressBar(100);
    // What the controls showed, checked as it happens.
    int next = 0;
    int outOfOrder = 0;
    connect(load.progressBar, &QProgressBar::valueChanged, this, [&](int value) {
        outOfOrder += next % 2 != 0 || value != floodValue(next);
        ++next;
    });
    connect(load.progressLine, &QLineEdit::textChanged, this, [&](const QString& text) {
        outOfOrder += next % 2 != 1 || text != floodText(next);
        ++next;
    });

    const Responsiveness ui = runOnWorker([&] { floodProgress(load.window(), updates); }, 10);
    QCOMPARE(outOfOrder, 0);
    QCOMPARE(next, updates);
    QCOMPARE(load.progressBar->value(), floodValue(updates - 2));
    QCOMPARE(load.progressLine->text(), floodText(updates - 1));
    QVERIFY2(ui.ticks > 0, "the UI thread's timer never fired during the flood");
}

// The lines are added on the UI thread: the flood above shows that the bridge
// delivers every call in order; this is about what a long log keeps.
void UiLoadTest::statusLogKeepsEveryLine()
{
    LoadWindow load;
    QTextDocument* log = load.statusLog->document();
    const int before = log->blockCount();

    for (int i = 0; i < updates; ++i)
        load.window().AddStatusText(logLine(i));
    QCOMPARE(log->blockCount(), before + updates);
    QTextBlock block = log->findBlockByNumber(before);
    int broken = 0;
    for (int i = 0; i < updates; ++i, block = block.next())
        broken += block.text() != logLine(i);
    QCOMPARE(broken, 0);
    // The newest line stays in view.
    const QScrollBar* scroll = load.statusLog->verticalScrollBar();
    QCOMPARE(scroll->value(), scroll->maximum());
}

QTEST_MAIN(UiLoadTest)
#include "UiLoad_test.moc"
