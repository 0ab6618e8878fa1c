// The UI-thread bridge: the only way a worker changes the window. A call from a
// worker carries its value along with the handed-over change and blocks until
// the UI thread has made it, so the window never lags behind the worker.

#include "launcher/window/Form1.h"

#include "launcher/window/RtfReader.h"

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

#include <exception>

// Every status line also goes to this category, so a run without a screen can
// be followed from a terminal.
Q_LOGGING_CATEGORY(lcStatus, "tavren.status", QtInfoMsg)

namespace Launcher {

namespace {

// A news file larger than this is read only up to here: what a news view can
// show is far smaller, and a broken download must not exhaust memory.
constexpr qint64 maxNewsFileBytes = 32 * 1024 * 1024;

} // namespace

template <typename Change>
void Form1::applyOnUiThread(QWidget* control, Change&& change)
{
    if (control->thread() == QThread::currentThread()) {
        change();
        return;
    }
    if (_closed)
        throw WindowClosed{};
    std::exception_ptr failure;
    const bool delivered = QMetaObject::invokeMethod(
        control,
        [&] {
            try {
                change();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!delivered || _closed)
        throw WindowClosed{};
    if (failure)
        std::rethrow_exception(failure);
}

void Form1::SetProgressBar(int value)
{
    applyOnUiThread(progressBarPatch, [this, value] {
        int clamped = value;
        if (clamped > progressBarPatch->maximum())
            clamped = progressBarPatch->maximum();
        else if (clamped < progressBarPatch->minimum())
            clamped = progressBarPatch->minimum();
        _newval = clamped;
        progressBarPatch->setValue(clamped);
    });
}

void Form1::AddStatusText(const QString& text)
{
    applyOnUiThread(serverStatus, [this, &text] {
        _newtext = text;
        qCInfo(lcStatus).noquote() << text;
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
    applyOnUiThread(richTextBox1, [this, &fileName] {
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
    applyOnUiThread(textBoxWorkingOn, [this, &text] {
        _newtext3 = text;
        textBoxWorkingOn->setText(text);
    });
}

void Form1::SetProgressText(const QString& text)
{
    applyOnUiThread(textBoxProgress, [this, &text] {
        _newtext4 = text;
        textBoxProgress->setText(text);
    });
}

void Form1::SetAssetsVersionText(const QString& text)
{
    applyOnUiThread(assetsVersion, [this, &text] {
        _newtext5 = text;
        assetsVersion->setText(text);
    });
}

void Form1::SetGameclientVersionText(const QString& text)
{
    applyOnUiThread(gameclientVersion, [this, &text] {
        _newtext6 = text;
        gameclientVersion->setText(text);
    });
}

} // namespace Launcher
