// SPDX-License-Identifier: GPL-2.0-only
// The real window, offscreen, bringing an installation up to date from a real
// patch server, as a player starting the launcher for the first time sees it.

#include "launcher/window/Form1.h"

#include "support/EventWait.h"
#include "support/PatchServer.h"
#include "support/Sandbox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

void writeRelease(const ServerTree& tree, const QByteArray& news = "The gates of Harrow are open.")
{
    tree.write(QStringLiteral("tavrennews.rtf"), "{\\rtf1 " + news + '}');
    tree.write(QStringLiteral("License.rtf"), "{\\rtf1 Play fair.}");
    tree.write(QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe"),
               "#!/bin/sh\nexit 0\n#VERSION=2107");
    tree.write(QStringLiteral("q/PublicRelease/assets.ver"), "1042\n");
    tree.write(QStringLiteral("q/PublicRelease/assets.q"), QByteArray(2 * 1024 * 1024, 'q'));
    tree.publish();
}

void writeConfiguration(const Sandbox& sandbox, const PatchServer& server,
                        const QString& file = QStringLiteral("patch.conf"))
{
    QByteArray text = "IcePatch2.Endpoints=" + server.endpoint().toUtf8() + '\n';
    for (const char* key :
         {"IcePatch2.Endpoints2", "IcePatch2.Endpoints3", "IcePatch2.Endpoints4", "IcePatch2.PrepatchEndpoints",
          "IcePatch2.PrepatchEndpoints2", "IcePatch2.PrepatchEndpoints3", "IcePatch2.PrepatchEndpoints4"})
        text += QByteArray(key) + '=' + deadEndpoint().toUtf8() + '\n';
    sandbox.write(file, text);
}

// What the player sees of one window.
struct View {
    Form1& window;

    QPushButton* button(const char* name) const { return window.findChild<QPushButton*>(QLatin1String(name)); }
    QString text(const char* name) const { return window.findChild<QLineEdit*>(QLatin1String(name))->text(); }
    QString news() const { return window.findChild<QTextBrowser*>(QStringLiteral("richTextBox1"))->toPlainText(); }
    bool agreementShown() const { return window.findChild<QGroupBox*>(QStringLiteral("groupBox3"))->isVisible(); }
    bool startShown() const { return button("startButton")->isVisible(); }
    int progress() const { return window.findChild<QProgressBar*>(QStringLiteral("progressBarPatch"))->value(); }
    QString lastStatusLine() const
    {
        return window.findChild<QPlainTextEdit*>(QStringLiteral("serverStatus"))->toPlainText().split('\n').last();
    }
    // Waits for the end of the current run: it hands the buttons back.
    bool runEnded() const
    {
        return waitUntil([this] { return button("distribution")->isEnabled() && !window.workersRunning(); });
    }
};

} // namespace

class Form1EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void firstStartShowsTheAgreementUntilThePlayerAgrees();
    void channelCommittedDuringARunIsForTheNextRun_data();
    void channelCommittedDuringARunIsForTheNextRun();
};

void Form1EndToEndTest::firstStartShowsTheAgreementUntilThePlayerAgrees()
{
    Sandbox sandbox;
    ServerTree tree;
    writeRelease(tree);
    PatchServer server(tree);
    writeConfiguration(sandbox, server);

    {
        Form1 window;
        View view{window};
        QCOMPARE(view.news(), QStringLiteral("No news found."));
        window.show();
        QVERIFY(view.runEnded());
        QCOMPARE(view.lastStatusLine(), QStringLiteral("Update finished sucessfully."));
        QCOMPARE(view.progress(), 100);
        QCOMPARE(view.text("assetsVersion"), QStringLiteral("1042"));
        QCOMPARE(view.text("gameclientVersion"), QStringLiteral("2107"));
        QCOMPARE(treeDifference(tree.path(), sandbox.root()), QString());
        // The licence was never accepted: it stands in the news view, and the
        // start button, enabled by the run's end, waits behind the agreement.
        QCOMPARE(view.news(), QStringLiteral("Play fair."));
        QVERIFY(view.agreementShown());
        QVERIFY(!view.startShown());
        QVERIFY(view.button("startButton")->isEnabled());

        view.button("iAgree")->click();
        QCOMPARE(view.news(), QStringLiteral("The gates of Harrow are open."));
        QVERIFY(view.startShown());
        QVERIFY(!view.agreementShown());

        // A verification in the same program run shows the agreement again:
        // only the stored acceptance changed.
        view.button("distribution")->click();
        QVERIFY(view.runEnded());
        QCOMPARE(view.lastStatusLine(), QStringLiteral("No new updates on server."));
        QCOMPARE(view.progress(), 0);
        QVERIFY(view.agreementShown());
        view.button("iAgree")->click();
        window.close();
    }

    // The next program start trusts the stored acceptance.
    Form1 window;
    View view{window};
    QCOMPARE(view.news(), QStringLiteral("The gates of Harrow are open."));
    window.show();
    QVERIFY(view.runEnded());
    QCOMPARE(view.lastStatusLine(), QStringLiteral("No new updates on server."));
    QVERIFY(!view.agreementShown());
    QVERIFY(view.startShown());
    QVERIFY(view.button("startButton")->isEnabled());
}

void Form1EndToEndTest::channelCommittedDuringARunIsForTheNextRun_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("arrow key on the channel list") << false;
    QTest::newRow("mouse on the list's popup") << true;
}

// The player picks "Internal Stable" with the keyboard or the mouse while the
// first run fetches the public release: that run stays on its configuration,
// the choice is stored at once, and the next program start patches from the
// stable channel's server.
void Form1EndToEndTest::channelCommittedDuringARunIsForTheNextRun()
{
    QFETCH(bool, byMouse);
    Sandbox sandbox;
    sandbox.seedSettings({{QStringLiteral("Developer"), QString()}});
    ServerTree publicTree;
    writeRelease(publicTree);
    ServerTree stableTree;
    writeRelease(stableTree, "The stable channel's news.");
    PatchServer publicServer(publicTree);
    PatchServer stableServer(stableTree);
    writeConfiguration(sandbox, publicServer);
    writeConfiguration(sandbox, stableServer, QStringLiteral("patch_stable.conf"));

    {
        Form1 window;
        View view{window};
        auto* channels = window.findChild<QComboBox*>(QStringLiteral("patchServerComboBox"));
        bool runGoingWhenCommitted = false;
        // Once the run prepares the full patch, it has long read its channel.
        connect(window.findChild<QLineEdit*>(QStringLiteral("textBoxWorkingOn")), &QLineEdit::textChanged, this,
                [&](const QString& text) {
                    if (text != QLatin1String("Patch server filelist") || channels->currentIndex() != 0)
                        return;
                    runGoingWhenCommitted = !view.button("distribution")->isEnabled();
                    if (byMouse) {
                        QTest::mouseClick(channels, Qt::LeftButton);
                        QAbstractItemView* list = channels->view();
                        const QPoint stable = list->visualRect(list->model()->index(1, 0)).center();
                        QTest::mouseMove(list->viewport(), stable);
                        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, stable);
                    } else {
                        QTest::keyClick(channels, Qt::Key_Down);
                    }
                });
        window.show();
        QVERIFY(view.runEnded());
        QVERIFY(runGoingWhenCommitted);
        QCOMPARE(channels->currentText(), QStringLiteral("Internal Stable"));
        QCOMPARE(window.distributionRelease.load(), QStringLiteral("Internal Stable"));
        QCOMPARE(userSettings().value(QStringLiteral("Distribution")).toString(), QStringLiteral("Internal Stable"));
        QCOMPARE(view.lastStatusLine(), QStringLiteral("Update finished sucessfully."));
        QCOMPARE(treeDifference(publicTree.path(), sandbox.root()), QString());
        window.close();
    }

    Form1 window;
    View view{window};
    window.show();
    QVERIFY(view.runEnded());
    QCOMPARE(view.lastStatusLine(), QStringLiteral("Update finished sucessfully."));
    QCOMPARE(treeDifference(stableTree.path(), sandbox.root()), QString());
}

QTEST_MAIN(Form1EndToEndTest)
#include "Form1EndToEnd_test.moc"
