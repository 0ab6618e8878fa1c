// SPDX-License-Identifier: GPL-2.0-only
// The player's actions and the settings that go with them.

#include "launcher/window/Form1.h"

#include "launcher/client/GameClient.h"
#include "launcher/client/WineClient.h"
#include "launcher/core/BackgroundThread.h"
#include "launcher/core/OutsideText.h"
#include "launcher/core/PlatformError.h"
#include "launcher/process/ChildProcess.h"
#include "launcher/process/ProcessEnd.h"
#include "launcher/settings/PersistentSettings.h"
#include "launcher/settings/SettingsKey.h"
#include "launcher/trust/InstalledRelease.h"
#include "launcher/window/WebAddresses.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace Launcher {

namespace {

// Runs one step of the settings loader; a step that fails is skipped alone.
template<typename Step>
void guarded(Step&& step)
{
    try {
        step();
    } catch (...) {}
}

void cutToFirstItem(QComboBox* list)
{
    // Removing from the end keeps the first item: of three releases, indices 2 and 1 go and 0
    // stays. An empty list or a single item is left alone.
    while (list->count() > 1)
        list->removeItem(list->count() - 1);
}

} // namespace

// Applies the stored settings in an order that matters: a fallback release first, then the cut of
// both lists, then the stored choices, so that a release is looked up only among the items left. A
// missing value leaves its control alone.
void Form1::loadDefaults()
{
    try {
        QString refusal;
        std::optional<SettingsKey> key = SettingsKey::open(&refusal);
        if (!key) {
            // A store that cannot be read is left as it is for the player to
            // repair or remove; the controls keep what the layout gave them.
            if (!refusal.isEmpty())
                AddStatusText(
                    QStringLiteral("Warning - Stored settings not loaded: %1. The built-in settings are used, "
                                   "and nothing is saved until the file is repaired or removed.")
                        .arg(refusal));
            return;
        }
        // The layout leaves this box at index -1, without a current text; the first item is the
        // fallback when the stored release is missing or not found.
        patchServerComboBox->setCurrentIndex(0);
        distributionRelease.store(patchServerComboBox->currentText());
        guarded([&] {
            if (key->value(QStringLiteral("LicenseAccepted")) == QStringLiteral("Yes"))
                licenseAccepted = true;
        });
        // Without a Developer entry, a stored "Internal Testing" finds no match below and "Public
        // Release" stays selected. The server box is editable, so a stored server name is still
        // shown even when the cut removed it from the list.
        if (!key->contains(QStringLiteral("Developer"))) {
            guarded([&] { cutToFirstItem(serverName); });
            guarded([&] { cutToFirstItem(patchServerComboBox); });
        }
        guarded([&] {
            if (std::optional<QString> server = key->value(QStringLiteral("Server")))
                serverName->setEditText(*server);
        });
        guarded([&] {
            if (std::optional<QString> channel = key->value(QStringLiteral("Distribution"))) {
                // Matches the whole text without regard to case, so "internal stable" selects
                // index 1 if the list was not cut; no match gives -1.
                const int index = patchServerComboBox->findText(*channel, Qt::MatchFixedString);
                if (index >= 0)
                    patchServerComboBox->setCurrentIndex(index);
            }
        });
        distributionRelease.store(patchServerComboBox->currentText());
        guarded([&] {
            if (std::optional<QString> login = key->value(QStringLiteral("Login")))
                comboBox1->setText(*login);
        });
    } catch (...) {
        // Loading is silent: whatever was applied so far stays.
    }
}

// Saves distributionRelease rather than the box's text, so a handler must store a new choice there
// first. The password is not among the values passed on.
void Form1::saveDefaults()
{
    saveSettingsValues(*this, comboBox1->text(), serverName->currentText(), distributionRelease.load());
}

void Form1::setLicenseAccepted(bool accepted)
{
    storeLicenseAccepted(*this, accepted);
}

void Form1::startButton_Click()
{
    // Disabled together so that neither a second start nor a patch run can be clicked meanwhile;
    // the failure paths below give both back through EnableStartButton().
    startButton->setEnabled(false);
    distribution->setEnabled(false);
    saveDefaults();
    AddStatusText(QStringLiteral("Starting gameclient"));

    // Read here because the controls belong to the UI thread; the watcher gets its own copies.
    const QString login = comboBox1->text();
    const QString server = serverName->currentText();
    const QString password = textBox1->text();
    if (clientNeedsWine()) {
        // Wine may first have to make its prefix, which takes a while: the
        // watcher starts the client, and the window goes on at once.
        startWatcher(
            [this, login, server, password] {
                wineWaitThread(*this, login, server, password,
                               [this](const std::shared_ptr<ChildProcess>& client) { gameclientThread = client; });
            },
            QStringLiteral("Error: Gameclient could not be started: %1"));
        return;
    }

    std::shared_ptr<ChildProcess> client;
    try {
        client = startGameClient(login, server, password, installedReleaseCheck(distributionRelease.load()));
    } catch (const std::exception& error) {
        // The player is told why and may try again.
        for (const QString& line : describeWithCauses(error))
            AddStatusText(line);
        AddStatusText(QStringLiteral("Error: Gameclient could not be started"));
        EnableStartButton();
        return;
    }
    gameclientThread = client;
    // The captured pointer keeps the process object alive for the watcher even if gameclientThread
    // is given another client.
    startWatcher([this, client] { waitThread(client); },
                 QStringLiteral("Error: Gameclient is running but cannot be watched: %1"));
}

// An exception from start() is reported here rather than passed on, so `failure` must contain %1
// for the reason.
void Form1::startWatcher(std::function<void()> body, const QString& failure)
{
    auto watcher = std::make_shared<BackgroundThread>(std::move(body));
    trd2 = watcher;
    keepTrackOf(watcher);
    try {
        watcher->start();
    } catch (const std::exception& error) {
        AddStatusText(failure.arg(outsideText(QString::fromLocal8Bit(error.what()))));
        EnableStartButton();
    }
}

void Form1::distribution_Click()
{
    startButton->setEnabled(false);
    distribution->setEnabled(false);
    // Set, like the release, before updateLauncher() starts the worker, which could otherwise
    // begin with the old values.
    force_thorough = true;
    distributionRelease.store(patchServerComboBox->currentText());
    saveDefaults();
    updateLauncher();
}

void Form1::iAgree_Click()
{
    // Reverses DisplayEULA(): the news replaces the license text and the start button returns in
    // place of the agreement box; whether that button is enabled is left unchanged.
    ReloadNews(QStringLiteral("tavrennews.rtf"));
    startButton->show();
    groupBox3->hide();
    setLicenseAccepted(true);
}

// Ends the program at once: no closing sequence, nothing stored.
void Form1::iDoNotAgree_Click()
{
    endProcessNow(0);
}

void Form1::linkLabel1_LinkClicked()
{
    QDesktopServices::openUrl(QUrl(WebAddresses::gameSite()));
}

void Form1::label5_Click()
{
    QDesktopServices::openUrl(QUrl(WebAddresses::gameSite()));
}

void Form1::lumbraLogoPictureBox_Click()
{
    QDesktopServices::openUrl(QUrl(WebAddresses::engineSite()));
}

void Form1::patchServerComboBox_SelectionChangeComitted()
{
    distributionRelease.store(patchServerComboBox->currentText());
    saveDefaults();
}

} // namespace Launcher
