// SPDX-License-Identifier: GPL-2.0-only
// The UI-thread bridge: the only way a worker changes the window. A call from a
// worker carries its value along with the handed-over change and blocks until
// the UI thread has made it, so the window never lags behind the worker.

#include "launcher/window/Form1.h"

#include "launcher/rtf/RtfReader.h"
#include "launcher/window/HandOver.h"

#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QThread>

#include <algorithm>

// Every status line also goes to this category, so a run without a screen can
// be followed from a terminal.
Q_LOGGING_CATEGORY(lcStatus, "tavren.status", QtInfoMsg)

namespace Launcher {

namespace {

// A news file larger than this is read only up to here: what a news view can
// show is far smaller, and a broken download must not exhaust memory.
constexpr qint64 maxNewsFileBytes = qint64(32) * 1024 * 1024;

} // namespace

namespace {

// A worker's held changes go over in groups of at most this many: the UI
// thread makes a group in one go, and must not be kept from painting long.
constexpr std::size_t mostHeldChanges = 512;

} // namespace

template<typename Change>
void Form1::applyOnUiThread(QWidget* control, Change&& change, bool replacesEarlier)
{
    if (control->thread() == QThread::currentThread()) {
        change();
        return;
    }
    std::function<void()> task(std::forward<Change>(change));
    if (!holdBack(task, replacesEarlier ? control : nullptr))
        handOver(task);
}

void Form1::handOver(const std::function<void()>& change)
{
    // A change made while the window closed still ends the run.
    if (!_handOver->run(change) || _closed)
        throw WindowClosed{};
}

void Form1::handOverTogether(std::vector<std::function<void()>>& changes)
{
    if (changes.empty())
        return;
    handOver([&changes] {
        for (const std::function<void()>& change : changes) {
            if (change)
                change();
        }
    });
}

bool Form1::holdBack(std::function<void()>& change, const QWidget* replaces)
{
    std::vector<std::function<void()>> full;
    {
        std::lock_guard<std::mutex> lock(_heldMutex);
        if (_holdDepth == 0 || _holder != std::this_thread::get_id())
            return false;
        // A value that replaces the control's last one makes the held one
        // before it moot: nothing is painted between the two.
        if (replaces) {
            for (auto& [control, at] : _heldValues) {
                if (control == replaces) {
                    _held[at] = nullptr;
                    control = nullptr;
                }
            }
            _heldValues.emplace_back(replaces, _held.size());
        }
        _held.push_back(std::move(change));
        if (_held.size() < mostHeldChanges)
            return true;
        full.swap(_held);
        _heldValues.clear();
    }
    handOverTogether(full);
    return true;
}

bool Form1::holdingHere()
{
    std::lock_guard<std::mutex> lock(_heldMutex);
    return _holdDepth > 0 && _holder == std::this_thread::get_id();
}

void Form1::holdChanges()
{
    if (thread() == QThread::currentThread())
        return;
    std::lock_guard<std::mutex> lock(_heldMutex);
    // One worker holds at a time; another's changes go over as they come.
    if (_holdDepth > 0 && _holder != std::this_thread::get_id())
        return;
    _holder = std::this_thread::get_id();
    ++_holdDepth;
}

void Form1::releaseChanges()
{
    std::vector<std::function<void()>> held;
    {
        std::lock_guard<std::mutex> lock(_heldMutex);
        if (_holdDepth == 0 || _holder != std::this_thread::get_id())
            return;
        if (--_holdDepth > 0)
            return;
        _holder = std::thread::id();
        held.swap(_held);
        _heldValues.clear();
    }
    handOverTogether(held);
}

// A change that the control already shows needs no hand-over: the control
// holds the value when the call returns either way, and nothing else changes
// these controls. In a patch run a third of the changes are such repeats (the
// bar moves once per 40th of the download; each file's download line repeats
// the last one of the file before).
template<typename Value>
bool Form1::alreadyShown(const Value& slot, const Value& value) const
{
    std::lock_guard<std::mutex> lock(_slotsMutex);
    return slot == value;
}

template<typename Value>
void Form1::setSlot(Value& slot, const Value& value)
{
    std::lock_guard<std::mutex> lock(_slotsMutex);
    slot = value;
}

void Form1::SetProgressBar(int value)
{
    // The range is set once, before any worker starts.
    const int clamped = std::clamp(value, progressBarPatch->minimum(), progressBarPatch->maximum());
    if (alreadyShown(_newval, clamped))
        return;
    if (holdingHere())
        setSlot(_newval, clamped);
    applyOnUiThread(
        progressBarPatch,
        [this, clamped] {
            setSlot(_newval, clamped);
            progressBarPatch->setValue(clamped);
        },
        true);
}

void Form1::AddStatusText(const QString& text)
{
    applyOnUiThread(serverStatus, [this, text] {
        _newtext = text;
        qCInfo(lcStatus, "%s", qUtf8Printable(text));
        QString line = text;
        line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QTextCursor end(serverStatus->document());
        end.movePosition(QTextCursor::End);
        end.insertBlock();
        end.insertText(line);
        QScrollBar* scroll = serverStatus->verticalScrollBar();
        scroll->setValue(scroll->maximum());
    });
}

void Form1::ClearStatusText()
{
    applyOnUiThread(serverStatus, [this] {
        serverStatus->clear();
        serverStatus->setFocus();
    });
}

void Form1::EnableStartButton()
{
    applyOnUiThread(startButton, [this] {
        startButton->setEnabled(true);
        distribution->setEnabled(true);
    });
}

void Form1::DisplayEULA()
{
    applyOnUiThread(startButton, [this] {
        ReloadNews(QStringLiteral("License.rtf"));
        startButton->hide();
        groupBox3->show();
    });
}

void Form1::ReloadNews(const QString& fileName)
{
    applyOnUiThread(richTextBox1, [this, fileName] {
        _newtext2 = fileName;
        loadNewsFile(fileName);
    });
}

// Shows the file in the news view. A file that cannot be read leaves the view
// as it was.
void Form1::loadNewsFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = file.read(maxNewsFileBytes);
    if (file.error() != QFileDevice::NoError)
        return;
    readRtf(content, *richTextBox1->document());
}

void Form1::SetWorkingOnText(const QString& text)
{
    if (alreadyShown(_newtext3, text))
        return;
    if (holdingHere())
        setSlot(_newtext3, text);
    applyOnUiThread(
        textBoxWorkingOn,
        [this, text] {
            setSlot(_newtext3, text);
            textBoxWorkingOn->setText(text);
        },
        true);
}

void Form1::SetProgressText(const QString& text)
{
    if (alreadyShown(_newtext4, text))
        return;
    if (holdingHere())
        setSlot(_newtext4, text);
    applyOnUiThread(
        textBoxProgress,
        [this, text] {
            setSlot(_newtext4, text);
            textBoxProgress->setText(text);
        },
        true);
}

void Form1::SetAssetsVersionText(const QString& text)
{
    applyOnUiThread(assetsVersion, [this, text] {
        _newtext5 = text;
        assetsVersion->setText(text);
    });
}

void Form1::SetGameclientVersionText(const QString& text)
{
    applyOnUiThread(gameclientVersion, [this, text] {
        _newtext6 = text;
        gameclientVersion->setText(text);
    });
}

} // namespace Launcher
