// SPDX-License-Identifier: GPL-2.0-only
// The settings the window loads on construction, and what saving writes.

#include "launcher/window/Form1.h"

#include "support/Sandbox.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace Launcher;
using namespace Launcher::Testing;

using Values = QList<QPair<QString, QString>>;
// Lets the list of pairs travel through QVariant as a test data column. The alias is needed
// because the comma inside QPair<QString, QString> would split the macro's argument.
Q_DECLARE_METATYPE(Values)

namespace {

// A file that cannot be opened reads as empty, so comparing with non-empty expected content fails
// instead of passing unnoticed.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Splitting an empty text still gives one empty string, so last() on the result is valid even when
// the window has written nothing.
QStringList statusLines(const Form1& window)
{
    return window.findChild<QPlainTextEdit*>(QStringLiteral("serverStatus"))->toPlainText().split(QLatin1Char('\n'));
}

} // namespace

// The window loads its settings in the constructor. Each test therefore sets up the sandbox and
// the store first, creates Form1 after that, and then looks at the controls by object name and at
// the stored file.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void loading_data();
    void loading();
    void firstStartCreatesTheKey();
    void loadingNeitherSavesNorCommits();
    void savingWritesExactlyThreeValues();
    void unwritableStore();
    void unreadableStoreIsNeitherUsedNorRewritten_data();
    void unreadableStoreIsNeitherUsedNorRewritten();
};

// The first column seeds the store and the others are what the window must show afterwards. The
// two counts tell whether the lists were cut: 28 servers and 3 channels with a Developer value, 1
// and 1 without it.
void SettingsTest::loading_data()
{
    QTest::addColumn<Values>("stored");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("servers");
    QTest::addColumn<int>("channels");

    const QString publicRelease = QStringLiteral("Public Release");
    const QString defaultServer = QStringLiteral("TavrenTheGame.conf");
    QTest::newRow("nothing stored") << Values{} << QString() << defaultServer << publicRelease << false << 1 << 1;
    QTest::newRow("player's values") << Values{{"Login", "mira"},
                                               {"Server", "TavrenTheGame.conf"},
                                               {"Distribution", "Public Release"},
                                               {"LicenseAccepted", "Yes"}}
                                     << "mira" << defaultServer << publicRelease << true << 1 << 1;
    // The comparison with "Yes" respects case, so "yes" does not count as acceptance.
    QTest::newRow("acceptance in other case")
        << Values{{"LicenseAccepted", "yes"}} << QString() << defaultServer << publicRelease << false << 1 << 1;
    QTest::newRow("acceptance refused") << Values{{"LicenseAccepted", "No"}} << QString() << defaultServer
                                        << publicRelease << false << 1 << 1;
    // The presence of the Developer value decides, not its content: an empty one still leaves 28
    // servers and 3 channels.
    QTest::newRow("empty developer marker keeps the lists")
        << Values{{"Developer", ""}} << QString() << defaultServer << publicRelease << false << 28 << 3;
    QTest::newRow("developer's internal channel")
        << Values{{"Developer", "1"}, {"Distribution", "Internal Testing"}} << QString() << defaultServer
        << "Internal Testing" << false << 28 << 3;
    // With the list cut to one channel, the stored internal channel is not among the choices, and
    // the window falls back to Public Release.
    QTest::newRow("internal channel without the marker") << Values{{"Distribution", "Internal Testing"}} << QString()
                                                         << defaultServer << publicRelease << false << 1 << 1;
    // The stored channel is matched without regard to case, and the window then shows the spelling
    // of its own list.
    QTest::newRow("channel in other case") << Values{{"Developer", "x"}, {"Distribution", "internal STABLE"}}
                                           << QString() << defaultServer << "Internal Stable" << false << 28 << 3;
    // An unknown channel falls back to Public Release even though the full list is there.
    QTest::newRow("no such channel") << Values{{"Developer", "x"}, {"Distribution", "Beta"}} << QString()
                                     << defaultServer << publicRelease << false << 28 << 3;
    // The server name is not checked against the list: it appears as the current text while the
    // list keeps its single entry.
    QTest::newRow("stored server outside the cut list")
        << Values{{"Server", "indirect13.conf"}} << QString() << "indirect13.conf" << publicRelease << false << 1 << 1;
    // A login is taken as stored, with the blanks at both ends.
    QTest::newRow("typed server") << Values{{"Server", "my own.conf"}, {"Login", "  spaced  "}} << "  spaced  "
                                  << "my own.conf" << publicRelease << false << 1 << 1;
}

void SettingsTest::loading()
{
    QFETCH(Values, stored);
    QFETCH(QString, login);
    QFETCH(QString, server);
    QFETCH(QString, channel);
    QFETCH(bool, accepted);
    QFETCH(int, servers);
    QFETCH(int, channels);

    Sandbox sandbox;
    // Seeding has to come before the window, which reads the store while it is constructed.
    sandbox.seedSettings(stored);
    Form1 window;
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("comboBox1"))->text(), login);
    auto* serverName = window.findChild<QComboBox*>(QStringLiteral("serverName"));
    QCOMPARE(serverName->currentText(), server);
    QCOMPARE(serverName->count(), servers);
    auto* channelList = window.findChild<QComboBox*>(QStringLiteral("patchServerComboBox"));
    QCOMPARE(channelList->currentText(), channel);
    QCOMPARE(channelList->count(), channels);
    QCOMPARE(window.distributionRelease.load(), channel);
    // The conversion gives QCOMPARE two operands of the same type.
    QCOMPARE(bool(window.licenseAccepted), accepted);
}

void SettingsTest::firstStartCreatesTheKey()
{
    Sandbox sandbox;
    QVERIFY(!QFile::exists(sandbox.settingsFile()));
    Form1 window;
    QVERIFY(QFile::exists(sandbox.settingsFile()));
    // The store file exists after the first start but holds no values: defaults are shown in the
    // controls without being written.
    QCOMPARE(userSettings().allKeys(), QStringList());
}

void SettingsTest::loadingNeitherSavesNorCommits()
{
    Sandbox sandbox;
    // The stored channel differs from the default, so loading has to change the selection, and
    // that change must not count as the player's choice.
    sandbox.seedSettings({{"Developer", ""}, {"Distribution", "Internal Stable"}});
    Form1 window;
    // A committed channel would have been saved with the other two values.
    QCOMPARE(userSettings().allKeys(), (QStringList{QStringLiteral("Developer"), QStringLiteral("Distribution")}));
}

void SettingsTest::savingWritesExactlyThreeValues()
{
    Sandbox sandbox;
    // The marker keeps all three channels in the list; without it index 2 below would not exist.
    sandbox.seedSettings({{"Developer", ""}});
    Form1 window;
    window.findChild<QLineEdit*>(QStringLiteral("comboBox1"))->setText(QStringLiteral("mira"));
    window.findChild<QLineEdit*>(QStringLiteral("textBox1"))->setText(QStringLiteral("hunter2"));
    window.findChild<QComboBox*>(QStringLiteral("serverName"))->setEditText(QStringLiteral("indirect21.conf"));
    auto* channels = window.findChild<QComboBox*>(QStringLiteral("patchServerComboBox"));
    channels->setCurrentIndex(2);
    // Qt sends activated() only for a choice made by the user, not for setCurrentIndex(), so the
    // test sends it by hand to set off the saving.
    emit channels->activated(2); // the player's own choice

    QSettings settings = userSettings();
    // allKeys() is sorted by name: the seeded Developer plus the three saved values, and no fourth
    // one for the password in textBox1.
    QCOMPARE(settings.allKeys(),
             (QStringList{QStringLiteral("Developer"), QStringLiteral("Distribution"), QStringLiteral("Login"),
                          QStringLiteral("Server")}));
    QCOMPARE(settings.value(QStringLiteral("Login")).toString(), QStringLiteral("mira"));
    QCOMPARE(settings.value(QStringLiteral("Server")).toString(), QStringLiteral("indirect21.conf"));
    QCOMPARE(settings.value(QStringLiteral("Distribution")).toString(), QStringLiteral("Internal Testing"));
    QCOMPARE(window.distributionRelease.load(), QStringLiteral("Internal Testing"));
    // The raw bytes are searched as well, so the password would be found under whatever key or
    // section it had been written.
    QFile file(sandbox.settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("hunter2"));
}

void SettingsTest::unwritableStore()
{
    Sandbox sandbox;
    sandbox.makeSettingsUnwritable();
    sandbox.write(QStringLiteral("tavrennews.rtf"), "{\\rtf1 News}");
    Form1 window;
    // Nothing could be opened, so nothing was applied.
    QCOMPARE(window.distributionRelease.load(), QStringLiteral("Testing"));
    // No channel is selected and the server list is uncut, because the step that picks the one and
    // shortens the other did not run.
    QCOMPARE(window.findChild<QComboBox*>(QStringLiteral("patchServerComboBox"))->currentIndex(), -1);
    QCOMPARE(window.findChild<QComboBox*>(QStringLiteral("serverName"))->count(), 28);

    // The button still works without a store, and the failed save is reported. The expected text
    // has to match the window's message letter for letter, its spelling included.
    window.findChild<QPushButton*>(QStringLiteral("iAgree"))->click();
    QCOMPARE(statusLines(window).last(), QStringLiteral("Warning - Saving 'LicenseAccpeted' value in registry failed"));
    auto* channels = window.findChild<QComboBox*>(QStringLiteral("patchServerComboBox"));
    channels->setCurrentIndex(1);
    emit channels->activated(1);
    QCOMPARE(statusLines(window).last(), QStringLiteral("Warning - Saving values in registry failed"));
    // The player's choice holds for this session although it could not be saved.
    QCOMPARE(window.distributionRelease.load(), QStringLiteral("Internal Stable"));
}

void SettingsTest::unreadableStoreIsNeitherUsedNorRewritten_data()
{
    QTest::addColumn<QByteArray>("content"); // null: a directory in the file's place
    QTest::addColumn<QString>("reason"); // empty: the store is read as usual

    // Usable values at the head of the two size rows: a store that was read would show "mira" in
    // the login field and the licence as accepted.
    const QByteArray values = "[General]\nDeveloper=\nLogin=mira\nLicenseAccepted=Yes\n";
    QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0 binary\nno values here\n")
                             << QStringLiteral("is not a settings file");
    QTest::newRow("unclosed section") << QByteArray("[General\nDeveloper=\nLogin=mira\n")
                                      << QStringLiteral("is not a settings file");
    // 52 bytes of values, 8 of "Padding=", 1048576 of filling and a line end make 1048637 bytes,
    // 61 above the limit.
    QTest::newRow("larger than 1 MiB") << values + "Padding=" + QByteArray(1024 * 1024, 'x') + '\n'
                                       << QStringLiteral("is larger than 1 MiB");
    QTest::newRow("a directory") << QByteArray() << QStringLiteral("is not a file");
    QByteArray atTheLimit = values + "Padding=";
    // The text so far has 60 bytes, so 1048515 letters and the line end bring it to exactly
    // 1048576. The limit itself is still allowed.
    atTheLimit += QByteArray(1024 * 1024 - atTheLimit.size() - 1, 'x') + '\n';
    QTest::newRow("exactly 1 MiB is read") << atTheLimit << QString();
}

// The store is left as it was for the player to repair, the window says why,
// and the controls keep what the layout gave them.
void SettingsTest::unreadableStoreIsNeitherUsedNorRewritten()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    Sandbox sandbox;
    const QString file = sandbox.settingsFile();
    // For a null content the settings path itself becomes a directory with one file in it;
    // otherwise the content is written as the settings file.
    if (content.isNull())
        writeFileBelow(file, QStringLiteral("inside"), "kept");
    else
        writeFileBelow(QFileInfo(file).absolutePath(), QFileInfo(file).fileName(), content);

    Form1 window;
    auto* channels = window.findChild<QComboBox*>(QStringLiteral("patchServerComboBox"));
    // The two-argument arg() fills both places in one pass, so a percent sign in the path cannot
    // be taken for a placeholder.
    const QString refusal =
        QStringLiteral("Warning - Stored settings not loaded: the settings file %1 %2. The built-in "
                       "settings are used, and nothing is saved until the file is repaired or "
                       "removed.")
            .arg(file, reason);
    // The row at the limit is the counter-check: the store is loaded, no warning follows the first
    // line, and the checks for a refused store do not apply.
    if (reason.isEmpty()) {
        QCOMPARE(statusLines(window), QStringList{QStringLiteral("Connecting to server...")});
        QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("comboBox1"))->text(), QStringLiteral("mira"));
        QVERIFY(window.licenseAccepted);
        return;
    }
    // The whole list is compared, so the refusal has to appear once and nothing else may be
    // reported.
    QCOMPARE(statusLines(window), (QStringList{QStringLiteral("Connecting to server..."), refusal}));
    QCOMPARE(window.distributionRelease.load(), QStringLiteral("Testing"));
    QCOMPARE(channels->currentIndex(), -1);
    QCOMPARE(window.findChild<QComboBox*>(QStringLiteral("serverName"))->count(), 28);
    // The login and the licence show that no part of a refused file is used, even where it holds
    // readable values.
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("comboBox1"))->text(), QString());
    QVERIFY(!window.licenseAccepted);

    // Agreeing and choosing a channel are the two actions here that save. Both must report
    // failure, since a successful save would replace the file the player is meant to repair.
    window.findChild<QPushButton*>(QStringLiteral("iAgree"))->click();
    QCOMPARE(statusLines(window).last(), QStringLiteral("Warning - Saving 'LicenseAccpeted' value in registry failed"));
    channels->setCurrentIndex(1);
    emit channels->activated(1);
    QCOMPARE(statusLines(window).last(), QStringLiteral("Warning - Saving values in registry failed"));
    // A directory is checked through the file inside it, a regular file by its complete bytes.
    if (content.isNull())
        QCOMPARE(contentOf(file + QStringLiteral("/inside")), QByteArray("kept"));
    else
        QVERIFY(contentOf(file) == content);
}

// The tests create real widgets, so they need the full application object and not the one without
// a GUI.
QTEST_MAIN(SettingsTest)
#include "Settings_test.moc"
