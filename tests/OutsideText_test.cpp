// SPDX-License-Identifier: GPL-2.0-only
// Texts from outside the launcher as the status log shows them.

#include "launcher/core/OutsideText.h"

#include <QTest>

using namespace Launcher;

// Feeds sample texts to outsideText and compares each result with the exact string expected.
// madeFitToShow_data fills a table of input and result, and QTest calls madeFitToShow once for
// each row, so a new case needs just a new row. The rows cover two jobs: swapping characters that
// could disturb the display, and cutting text longer than outsideTextLimit.
class OutsideTextTest : public QObject {
    Q_OBJECT

private slots:
    void madeFitToShow_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        const QString replaced(QChar::ReplacementCharacter);
        QTest::newRow("plain") << QStringLiteral("connection refused") << QStringLiteral("connection refused");
        QTest::newRow("line breaks and tabs kept")
            << QStringLiteral("Network.cpp:10: Ice::ConnectionRefusedException:\n\tconnection refused")
            << QStringLiteral("Network.cpp:10: Ice::ConnectionRefusedException:\n\tconnection refused");
        // A carriage return followed by a line feed becomes a single line feed, while one standing
        // alone is replaced like other control characters.
        QTest::newRow("windows line breaks")
            << QStringLiteral("one\r\ntwo\rthree") << QStringLiteral("one\ntwo") + replaced + QStringLiteral("three");
        // Replacement is one for one: escape, bell, NUL and DEL give four marks, and the printable
        // rest of the escape sequence stays.
        QTest::newRow("terminal escape, bell, NUL, DEL") << QStringLiteral("\x1b[2Jcleared\a") + QChar(0)
                + QStringLiteral("\x7f") << replaced + QStringLiteral("[2Jcleared") + replaced + replaced + replaced;
        QTest::newRow("C1 control") << QStringLiteral("a") + QChar(0x85) + QStringLiteral("b")
                                    << QStringLiteral("a") + replaced + QStringLiteral("b");
        QTest::newRow("direction override") << QStringLiteral("file") + QChar(0x202E) + QStringLiteral("exe.txt")
                                            << QStringLiteral("file") + replaced + QStringLiteral("exe.txt");
        QTest::newRow("paragraph separator")
            << QStringLiteral("a") + QChar(QChar::ParagraphSeparator) + QStringLiteral("b") << QStringLiteral("a\nb");
        QTest::newRow("letters of other scripts kept")
            << QStringLiteral("Fehler: Datei «größe» 文件") << QStringLiteral("Fehler: Datei «größe» 文件");
        QTest::newRow("exactly the limit") << QString(outsideTextLimit, u'x') << QString(outsideTextLimit, u'x');
        QTest::newRow("one over the limit")
            << QString(outsideTextLimit + 1, u'x')
            << QString(outsideTextLimit, u'x') + QStringLiteral(" [... 1 more characters cut]");
        const QString traceback = QStringLiteral("  File \"server.py\", line 12, in getChecksum\n").repeated(5000);
        // The repeated line has 44 units, so the text has 220000 and the note must count 220000
        // minus the limit.
        QTest::newRow("a whole traceback") << traceback
                                           << traceback.left(outsideTextLimit)
                + QStringLiteral(" [... %1 more characters cut]").arg(traceback.size() - outsideTextLimit);
        // A character outside the basic plane is two UTF-16 units; the cut
        // falls before it rather than through it.
        const QString emoji = QStringLiteral("\U0001F600");
        // The input is one unit over the limit, yet two units are cut, because the pair goes as a
        // whole.
        QTest::newRow("no half character at the cut") << QString(outsideTextLimit - 1, u'x')
                + emoji << QString(outsideTextLimit - 1, u'x') + QStringLiteral(" [... 2 more characters cut]");
    }

    void madeFitToShow()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(outsideText(text), shown);
    }
};

QTEST_GUILESS_MAIN(OutsideTextTest)
#include "OutsideText_test.moc"
