// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/core/WindowBridge.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTextBrowser;

namespace Launcher {

class BackgroundThread;
class FirstFrame;
class HandOver;
class ChildProcess;
class ClickableLabel;
class LinkLabel;

// The launcher's one window. It owns every control and the flags the workers
// share, and is the only way a worker changes what the player sees: the bridge
// operations below hand each change to the UI thread and wait until it is shown.
class Form1 final : public QWidget, public WindowBridge {
    Q_OBJECT

public:
    Form1();
    ~Form1() override;

    // The bridge. Called on the UI thread a change is made at once; called on a
    // worker it is made by the UI thread while the worker waits.
    void AddStatusText(const QString& text) override;
    void SetProgressBar(int value) override;
    void SetWorkingOnText(const QString& text) override;
    void SetProgressText(const QString& text) override;
    void SetAssetsVersionText(const QString& text) override;
    void SetGameclientVersionText(const QString& text) override;
    void ReloadNews(const QString& fileName) override;
    void EnableStartButton() override;
    void DisplayEULA() override;
    void ClearStatusText() override;
    void holdChanges() override;
    void releaseChanges() override;

    // Whether any patch run or client watcher this window started is still
    // running, also one that a newer run or watcher has since replaced in trd or
    // trd2 while it cleans up. The program entry asks before it destroys the
    // window: a worker may still refer to it.
    bool workersRunning() const;

    static const QString titleBar;

    // The running game client (a process, despite the name).
    std::shared_ptr<ChildProcess> gameclientThread;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void InitializeComponent();
    void Dispose();

    void Form1_Load();
    void updateLauncher();
    void updateNotStarted(const QString& reason);
    void patchThread(const QString& programDirectory);
    void waitThread(const std::shared_ptr<ChildProcess>& client);
    // Starts the client watcher running `body`, kept in trd2; when no thread
    // can be had, reports `failure` with the reason and gives the buttons back.
    void startWatcher(std::function<void()> body, const QString& failure);

    void loadDefaults();
    void saveDefaults();
    void setLicenseAccepted(bool accepted);

    void startButton_Click();
    void distribution_Click();
    void iAgree_Click();
    void iDoNotAgree_Click();
    void linkLabel1_LinkClicked();
    void label5_Click();
    void lumbraLogoPictureBox_Click();
    void patchServerComboBox_SelectionChangeComitted();

    // The dispatch rule shared by every bridge operation: make the change here
    // when the caller is the control's thread, otherwise have that thread make it
    // and wait. A failure of the change is raised again in the caller.
    // `replacesEarlier`: the change sets the control's whole value, so a held
    // change of the same control before it can be left out.
    template<typename Change>
    void applyOnUiThread(QWidget* control, Change&& change, bool replacesEarlier = false);
    // Takes the change over and holds it back when the calling worker holds
    // its changes; false, leaving it alone, when it does not.
    bool holdBack(std::function<void()>& change, const QWidget* replaces);
    // Whether the calling thread holds its changes back.
    bool holdingHere();
    // Has the UI thread make the changes, in order, and waits.
    void handOver(const std::function<void()>& change);
    void handOverTogether(std::vector<std::function<void()>>& changes);

    void loadNewsFile(const QString& fileName);

    // Controls placed on the window.
    QTextBrowser* richTextBox1 = nullptr;
    QLabel* label1 = nullptr;
    QGroupBox* groupBox1 = nullptr;
    QGroupBox* groupBox2 = nullptr;
    ClickableLabel* lumbraLogoPictureBox = nullptr;
    QLabel* label4 = nullptr;
    QGroupBox* groupBox3 = nullptr;
    QPushButton* startButton = nullptr;
    // "Account"
    QLineEdit* comboBox1 = nullptr;
    QComboBox* serverName = nullptr;
    QLabel* label7 = nullptr;
    LinkLabel* linkLabel1 = nullptr;
    QLabel* label3 = nullptr;
    QLabel* label2 = nullptr;
    ClickableLabel* label5 = nullptr;
    QLineEdit* textBox1 = nullptr;
    // "Server"
    QLineEdit* gameclientVersion = nullptr;
    QLineEdit* assetsVersion = nullptr;
    QLabel* label11 = nullptr;
    QLabel* label10 = nullptr;
    QLineEdit* textBoxProgress = nullptr;
    QLineEdit* textBoxWorkingOn = nullptr;
    QLabel* label9 = nullptr;
    QLabel* label8 = nullptr;
    QComboBox* patchServerComboBox = nullptr;
    QLabel* patchServerLabel = nullptr;
    QLabel* updateStatus = nullptr;
    QProgressBar* progressBarPatch = nullptr;
    QPlainTextEdit* serverStatus = nullptr;
    QLabel* label6 = nullptr;
    QPushButton* distribution = nullptr;
    // "License Agreement"
    QPushButton* iAgree = nullptr;
    QPushButton* iDoNotAgree = nullptr;

    std::shared_ptr<BackgroundThread> trd;
    std::shared_ptr<BackgroundThread> trd2;
    // Every worker started and not yet known to have ended. A run hands the
    // buttons back before it destroys its communicator, so a newer run can
    // start while the older one still cleans up. Used on the UI thread only.
    std::vector<std::shared_ptr<BackgroundThread>> _workers;
    void keepTrackOf(const std::shared_ptr<BackgroundThread>& worker);

    // Whether a slot holds the value: what its control shows, or will show
    // once the changes the calling worker holds back are made.
    template<typename Value>
    bool alreadyShown(const Value& slot, const Value& value) const;
    template<typename Value>
    void setSlot(Value& slot, const Value& value);

    // Hand-off slots: the value each operation last applied, written on the UI
    // thread when the change is made; for the bar and the two progress boxes
    // also when a worker holds such a change back (it counts as made for that
    // worker). Those three are read by workers, under the lock.
    mutable std::mutex _slotsMutex;
    int _newval = 0;
    QString _newtext;
    QString _newtext2;
    QString _newtext3;
    QString _newtext4;
    QString _newtext5;
    QString _newtext6;

    // Carries the workers' changes to the UI thread.
    HandOver* _handOver;

    // The changes a worker holds back (holdChanges()); only that worker
    // touches the list.
    std::mutex _heldMutex;
    std::thread::id _holder;
    int _holdDepth = 0;
    std::vector<std::function<void()>> _held;
    // Where the held changes that replace a control's value are (the bar and
    // the two progress boxes), and which control each sets.
    std::vector<std::pair<const QWidget*, std::size_t>> _heldValues;

    FirstFrame* _firstFrame = nullptr;

    bool _loaded = false;
    // Set when the window closes: a worker's next hand-over ends its run.
    std::atomic<bool> _closed{false};
};

} // namespace Launcher
