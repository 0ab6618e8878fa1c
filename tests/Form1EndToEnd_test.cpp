// The real window, offscreen, bringing an installation up to date from a real
// patch server, as a player starting the launcher for the first time sees it.

#include "launcher/window/Form1.h"

#include "support/EventWait.h"
#include "support/PatchServer.h"
#include "support/Sandbox.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

void writeRelease(const ServerTree& tree)
{
    tree.write(QStringLiteral("tavrennews.rtf"), "{\\rtf1 The gates of Harrow are open.}");
    tree.write(QStringLiteral("License.rtf"), "{\\rtf1 Play fair.}");
    tree.write(QStringLiteral("Code/Gameclient/win32/GameClient/Binary/GameClient.exe"),
               "#!/bin/sh\nexit 0\n#VERSION=2107");
    tree.write(QStringLiteral("q/PublicRelease/assets.ver"), "1042\n");
    tree.write(QStringLiteral("q/PublicRelease/assets.q"), QByteArray(2 * 1024 * 1024, 'q'));
    tree.publish();
}

void writeConfiguration(const Sandbox& sandbox, const PatchServer& server)
{
    QByteArray text = "IcePatch2.Endpoints=" + server.endpoint().toUtf8() + '\n';
    for (const char* key :
         {"IcePatch2.Endpoints2", "IcePatch2.Endpoints3", "IcePatch2.Endpoints4", "IcePatch2.PrepatchEndpoints",
          "IcePatch2.PrepatchEndpoints2", "IcePatch2.PrepatchEndpoints3", "IcePatch2.PrepatchEndpoints4"})
        text += QByteArray(key) + '=' + deadEndpoint().toUtf8() + '\n';
    sandbox.write(QStringLiteral("patch.conf"), text);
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

QTEST_MAIN(Form1EndToEndTest)
#include "Form1EndToEnd_test.moc"
