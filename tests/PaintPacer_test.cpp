// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/window/PaintPacer.h"

#include "launcher/window/Form1.h"

#include "support/PatchServer.h"
#include "support/Sandbox.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTextBlock>

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// Frames a paint may come after the last change. Under a sanitizer every access
// of ours costs several times as much, and the threaded tests run side by side:
// the UI thread is woken later, which tells nothing about the pacer.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int lateFrames = 6;
#else
constexpr int lateFrames = 2;
#endif

struct Change {
    QString control;
    QString value;
    bool operator==(const Change& other) const { return control == other.control && value == other.value; }
};

// What the controls of the window went through, seen from the UI thread: every
// change in the order it was made, and every paint with the value it showed.
class ControlWatch : public QObject {
public:
    explicit ControlWatch(Form1& window)
    {
        for (const char* name : {"textBoxWorkingOn", "textBoxProgress", "assetsVersion", "gameclientVersion"}) {
            auto* box = window.findChild<QLineEdit*>(QLatin1String(name));
            watch(box, name, [box] { return box->text(); });
            connect(box, &QLineEdit::textChanged, this, [this, name](const QString& text) { changed(name, text); });
        }
        auto* bar = window.findChild<QProgressBar*>(QStringLiteral("progressBarPatch"));
        watch(bar, "progressBarPatch", [bar] { return QString::number(bar->value()); });
        connect(bar, &QProgressBar::valueChanged, this,
                [this](int value) { changed("progressBarPatch", QString::number(value)); });
        auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("serverStatus"));
        const auto lastLine = [log] { return log->document()->lastBlock().text(); };
        watch(log->viewport(), "serverStatus", lastLine);
        // A new line is a new block, then its text: the line counts once it holds its text.
        connect(log, &QPlainTextEdit::textChanged, this, [this, lastLine] {
            if (!lastLine().isEmpty())
                changed("serverStatus", lastLine());
        });
        _clock.start();
    }

    bool complete() const { return _shown.size() == 6; }

    std::vector<Change> changes() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _changes;
    }

    QString lastValue(const QString& control) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (auto change = _changes.rbegin(); change != _changes.rend(); ++change) {
            if (change->control == control)
                return change->value;
        }
        return QString();
    }

    // Milliseconds on the watch's clock.
    qint64 now() const { return _clock.elapsed(); }

    qint64 lastChangeAt(const QString& control) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lastChangeAt.at(control);
    }

    // When each control was first painted showing `finalValue`, after `since`;
    // -1 for a control that has not been.
    qint64 paintedAt(const QString& control, const QString& finalValue, qint64 since) const
    {
        for (const Paint& paint : _paints) {
            if (paint.control == control && paint.value == finalValue && paint.at >= since)
                return paint.at;
        }
        return -1;
    }

    // Paint passes of the window: the controls painted together in one pass
    // lie within a few milliseconds of each other.
    int paintPassesBetween(qint64 from, qint64 to, qint64 frame) const
    {
        int passes = 0;
        qint64 passStart = -frame;
        for (const Paint& paint : _paints) {
            if (paint.at < from || paint.at > to || paint.at - passStart < frame / 2)
                continue;
            ++passes;
            passStart = paint.at;
        }
        return passes;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const auto found = _shown.find(watched);
            if (found != _shown.end())
                _paints.push_back({found->second.first, found->second.second(), _clock.elapsed()});
        }
        return false;
    }

private:
    struct Paint {
        QString control;
        QString value;
        qint64 at;
    };

    void watch(QWidget* widget, const char* name, std::function<QString()> value)
    {
        QVERIFY(widget);
        _shown[widget] = {QLatin1String(name), std::move(value)};
        widget->installEventFilter(this);
    }

    void changed(const char* control, const QString& value)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _changes.push_back({QLatin1String(control), value});
        _lastChangeAt[QLatin1String(control)] = _clock.elapsed();
    }

    std::map<QObject*, std::pair<QString, std::function<QString()>>> _shown;
    std::vector<Paint> _paints;
    mutable std::mutex _mutex;
    std::vector<Change> _changes;
    std::map<QString, qint64> _lastChangeAt;
    QElapsedTimer _clock;
};

} // namespace

class PaintPacerTest : public QObject {
    Q_OBJECT

private slots:
    // A worker's burst of changes, as a patch run makes them: every call is
    // applied before it returns, in order, none left out, while the window is
    // painted once per frame at most, and the final value of every control is
    // on screen one frame after the last change.
    void burstOfChangesIsAppliedInOrderAndPaintedAtTheDisplaysPace()
    {
        Sandbox sandbox;
        const QString dead = deadEndpoint();
        sandbox.write(QStringLiteral("patch.conf"),
                      QStringLiteral("IcePatch2.Endpoints=%1\nIcePatch2.Endpoints2=%1\nIcePatch2.Endpoints3=%1\n"
                                     "IcePatch2.Endpoints4=%1\nIcePatch2.PrepatchEndpoints=%1\n")
                          .arg(dead)
                          .toUtf8());
        Form1 window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Showing the window started a patch run; it fails at once here.
        QTRY_VERIFY_WITH_TIMEOUT(!window.workersRunning(), 20000);
        ControlWatch watch(window);
        QVERIFY(watch.complete());
        const int frame = window.findChild<PaintPacer*>()->frameMilliseconds();

        std::vector<Change> made;
        QStringList notHeld;
        QEventLoop served;
        const qint64 burstStart = watch.now();
        std::thread worker([&] {
            auto call = [&](const char* control, const QString& value, auto&& bridgeCall) {
                bridgeCall();
                made.push_back({QLatin1String(control), value});
                // The call has returned: the control holds its value already.
                if (watch.lastValue(QLatin1String(control)) != value)
                    notHeld << QLatin1String(control) + QLatin1Char('=') + value;
            };
            for (int i = 1; i <= 3000; ++i) {
                const QString working = QStringLiteral("file%1.dat.bz2 %2 / 8 kB").arg(i).arg(i % 8);
                const QString progress = QStringLiteral("Patch files download: %1 kB / 24000 kB").arg(i * 8);
                // Far apart, so that every value needs the bar repainted.
                const int bar = i % 2 ? 10 + i % 7 : 90 - i % 7;
                call("progressBarPatch", QString::number(bar), [&] { window.SetProgressBar(bar); });
                call("textBoxWorkingOn", working, [&] { window.SetWorkingOnText(working); });
                call("textBoxProgress", progress, [&] { window.SetProgressText(progress); });
                if (i % 500 == 0) {
                    const QString line = QStringLiteral("Line %1").arg(i);
                    call("serverStatus", line, [&] { window.AddStatusText(line); });
                    const QString version = QString::number(1000 + i);
                    call("assetsVersion", version, [&] { window.SetAssetsVersionText(version); });
                    call("gameclientVersion", version, [&] { window.SetGameclientVersionText(version); });
                }
            }
            // By name, not by member pointer: a member pointer becomes a slot
            // object that both threads let go of, with a reference count inside
            // Qt that ThreadSanitizer cannot see.
            QMetaObject::invokeMethod(&served, "quit", Qt::QueuedConnection);
        });
        // The UI thread serves the worker until it is done.
        served.exec();
        worker.join();

        QVERIFY2(notHeld.isEmpty(), qPrintable(notHeld.mid(0, 5).join(QLatin1String(", "))));
        QVERIFY(watch.changes() == made);

        qint64 lastChange = 0;
        for (const char* control : {"progressBarPatch", "textBoxWorkingOn", "textBoxProgress", "serverStatus",
                                    "assetsVersion", "gameclientVersion"}) {
            const QString name = QLatin1String(control);
            const QString finalValue = watch.lastValue(name);
            const qint64 changedAt = watch.lastChangeAt(name);
            lastChange = std::max(lastChange, changedAt);
            QTRY_VERIFY2_WITH_TIMEOUT(watch.paintedAt(name, finalValue, changedAt) >= 0, qPrintable(name), 5000);
            const qint64 delay = watch.paintedAt(name, finalValue, changedAt) - changedAt;
            // One frame is the pacer's bound; a second one absorbs a busy test
            // machine waking the UI thread late.
            QVERIFY2(delay <= lateFrames * frame,
                     qPrintable(QStringLiteral("%1 painted %2 ms after the last change").arg(name).arg(delay)));
        }
        // Thousands of changes, but at most one paint per frame (and the last).
        const qint64 burst = lastChange - burstStart;
        const int passes = watch.paintPassesBetween(burstStart, lastChange, frame);
        QVERIFY2(passes <= burst / frame + 2, qPrintable(QStringLiteral("%1 paints in %2 ms").arg(passes).arg(burst)));
    }
};

QTEST_MAIN(PaintPacerTest)
#include "PaintPacer_test.moc"
