// SPDX-License-Identifier: GPL-2.0-only
// The fallback chain on its own, against real servers and dead loopback ports.

#include "launcher/patch/PatchRunState.h"
#include "launcher/patch/ServerFallback.h"

#include "support/PatchServer.h"
#include "support/RecordingWindow.h"
#include "support/Sandbox.h"

#include <Ice/Initialize.h>

#include <QTest>

using namespace Launcher;
using namespace Launcher::Testing;

namespace {

// Holds what connectToFirstAnswering() needs around it: a communicator, its properties and a
// feedback object made for the recording window. The patcher stays unset here, so a test can tell
// from it whether some server answered. The window is declared before the state and therefore
// outlives it.
struct Chain {
    RecordingWindow window;
    PatchRunState state;

    Chain()
    {
        Ice::InitializationData initData;
        // The property has to be in initData before initialize() reads it; "0" keeps Ice from
        // warning about property names it does not know.
        initData.properties = Ice::createProperties();
        initData.properties->setProperty("Ice.Warn.UnknownProperties", "0");
        state.communicator = Ice::initialize(initData);
        state.properties = state.communicator->getProperties();
        state.feedback = new DialogPatcherFeedback(window);
    }
    ~Chain() { state.communicator->destroy(); }

    void connect(const QStringList& endpoints)
    {
        std::array<std::string, 4> list;
        // value(i) gives an empty string past the end of the list, so a shorter list would be
        // filled up with empty endpoints, and an empty endpoint ends the chain.
        for (int i = 0; i < 4; ++i)
            list[i] = endpoints.value(i).toStdString();
        connectToFirstAnswering(window, state, list, patchFallbackMessages());
    }
    // The property keeps the endpoint of the last attempt, also when that attempt threw, so the
    // failure tests can read from it how far the chain got.
    QString boundEndpoint() const
    {
        return QString::fromStdString(state.properties->getProperty("IcePatch2.Endpoints"));
    }
};

} // namespace

class ServerFallbackTest : public QObject {
    Q_OBJECT

private slots:
    void firstAnsweringServerIsBound();
    void emptyNextEndpointEndsTheChainWithItsError();
    void errorOfTheFourthAttemptGoesToTheCaller();
    void prepatchChainHasItsOwnMessages();
};

void ServerFallbackTest::firstAnsweringServerIsBound()
{
    Sandbox sandbox;
    ServerTree tree;
    tree.write(QStringLiteral("a.txt"), "a");
    tree.publish();
    PatchServer server(tree);

    Chain first;
    first.connect({server.endpoint(), deadEndpoint(), deadEndpoint(), deadEndpoint()});
    QVERIFY(first.state.patcher);
    // A status line announces the move to a next server, so an answer from the first one leaves
    // none.
    QCOMPARE(first.window.statusLines(), QStringList());

    Chain third;
    // Two dead endpoints before the live one make two moves and so two lines; the fourth endpoint
    // is never reached.
    third.connect({deadEndpoint(), deadEndpoint(), server.endpoint(), deadEndpoint()});
    QVERIFY(third.state.patcher);
    QCOMPARE(third.window.statusLines(),
             (QStringList{QStringLiteral("Patch server not responding - trying secondary server."),
                          QStringLiteral("Patch server not responding - trying tertiary server.")}));
    QCOMPARE(third.boundEndpoint(), server.endpoint());
}

// Nothing after the empty endpoint is tried, and the caller learns why the
// last server failed.
void ServerFallbackTest::emptyNextEndpointEndsTheChainWithItsError()
{
    Sandbox sandbox;
    Chain chain;
    const QString dead = deadEndpoint();
    // The endpoints behind the empty one are filled in, so a chain that went on regardless would
    // show in the status lines and in the bound endpoint.
    QVERIFY_THROWS_EXCEPTION(Ice::ConnectionRefusedException,
                             chain.connect({dead, QString(), deadEndpoint(), deadEndpoint()}));
    QVERIFY(!chain.state.patcher);
    QCOMPARE(chain.window.statusLines(), QStringList());
    QCOMPARE(chain.boundEndpoint(), dead);
}

void ServerFallbackTest::errorOfTheFourthAttemptGoesToTheCaller()
{
    Sandbox sandbox;
    Chain chain;
    const QString last = deadEndpoint();
    QVERIFY_THROWS_EXCEPTION(Ice::ConnectionRefusedException,
                             chain.connect({deadEndpoint(), deadEndpoint(), deadEndpoint(), last}));
    QVERIFY(!chain.state.patcher);
    // Four attempts make three moves, and the fourth refusal is thrown without a line of its own.
    QCOMPARE(chain.window.statusLines().size(), 3);
    QCOMPARE(chain.window.statusLines().last(),
             QStringLiteral("Secondary patch server not responding - trying last server."));
    QCOMPARE(chain.boundEndpoint(), last);
}

void ServerFallbackTest::prepatchChainHasItsOwnMessages()
{
    Sandbox sandbox;
    Chain chain;
    std::array<std::string, 4> dead;
    for (std::string& endpoint : dead)
        endpoint = deadEndpoint().toStdString();
    // Called directly because Chain::connect() always passes the messages of the patch phase.
    QVERIFY_THROWS_EXCEPTION(Ice::ConnectionRefusedException,
                             connectToFirstAnswering(chain.window, chain.state, dead, prepatchFallbackMessages()));
    QCOMPARE(chain.window.statusLines(),
             (QStringList{QStringLiteral("Prepatch server not responding - trying secondary server."),
                          QStringLiteral("Prepatch server not responding - trying tertiary server."),
                          QStringLiteral("Prepatch server not responding - trying last server.")}));
}

QTEST_GUILESS_MAIN(ServerFallbackTest)
#include "ServerFallback_test.moc"
