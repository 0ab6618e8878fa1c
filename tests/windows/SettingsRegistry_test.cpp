// SPDX-License-Identifier: GPL-2.0-only
// The settings key on Windows lives in the registry, at
// HKEY_CURRENT_USER\Software\Norvane\Tavren, as string values another program
// (or the stock launcher) reads the same way.

#include "launcher/settings/SettingsKey.h"

#include <QTest>

#include <windows.h>

#include <optional>

using namespace Launcher;

namespace {

// SettingsKey is checked from both sides: what it writes is read back with plain Win32 calls, and
// what Win32 writes is read through it. The tests share this one key of the current user, so init
// and cleanup delete it around each of them and no values carry over.
const wchar_t* const keyPath = L"Software\\Norvane\\Tavren";

// The value as the registry itself has it: a REG_SZ, or nothing.
std::optional<QString> registryValue(const wchar_t* name)
{
    DWORD type = 0;
    DWORD size = 0;
    // The first call fetches only type and size, so a value of another type, such as a DWORD,
    // counts as none.
    if (RegGetValueW(HKEY_CURRENT_USER, keyPath, name, RRF_RT_ANY, &type, nullptr, &size) != ERROR_SUCCESS
        || type != REG_SZ)
        return std::nullopt;
    // The size is in bytes and covers the terminator. "Yes" takes 8 bytes, which gives 4
    // characters and one to spare.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, keyPath, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(size / sizeof(wchar_t));
    // Drops the stored terminator, which would otherwise be part of the text: for "Yes", 4
    // characters become 3.
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return QString::fromStdWString(text);
}

} // namespace

class SettingsRegistryTest : public QObject {
    Q_OBJECT

private slots:
    // On a missing key the call merely returns an error, which is ignored.
    void init() { RegDeleteTreeW(HKEY_CURRENT_USER, keyPath); }
    void cleanup() { RegDeleteTreeW(HKEY_CURRENT_USER, keyPath); }
    void valuesRoundTripThroughTheRegistry();
    void valuesWrittenByOthersAreRead();
};

void SettingsRegistryTest::valuesRoundTripThroughTheRegistry()
{
    {
        std::optional<SettingsKey> key = SettingsKey::open();
        QVERIFY(key);
        QVERIFY(!key->contains(QStringLiteral("Server")));
        key->setValue(QStringLiteral("Server"), QStringLiteral("127.0.0.1"));
        key->setValue(QStringLiteral("Login"), QStringLiteral("Jörð Ænglisc 名前"));
        // The values must have reached the registry before it is read directly below.
        QVERIFY(key->flush());
    }
    QCOMPARE(registryValue(L"Server"), std::optional<QString>(QStringLiteral("127.0.0.1")));
    QCOMPARE(registryValue(L"Login"), std::optional<QString>(QStringLiteral("Jörð Ænglisc 名前")));

    // A new object, since the first is gone by now, so the value cannot come from anything that
    // one remembered.
    std::optional<SettingsKey> again = SettingsKey::open();
    QVERIFY(again);
    QCOMPARE(again->value(QStringLiteral("Login")), std::optional<QString>(QStringLiteral("Jörð Ænglisc 名前")));
    // A missing value is an empty optional, not an empty string.
    QCOMPARE(again->value(QStringLiteral("Missing")), std::optional<QString>());
}

void SettingsRegistryTest::valuesWrittenByOthersAreRead()
{
    HKEY key = nullptr;
    // init has deleted the key, so this call creates it. The LONG gives both sides the same type,
    // as QCOMPARE needs.
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
             LONG(ERROR_SUCCESS));
    const std::wstring text = L"Yes";
    // The length is in bytes and includes the terminator: (3 + 1) * 2 = 8 for "Yes".
    QCOMPARE(RegSetValueExW(key, L"LicenseAccepted", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            DWORD((text.size() + 1) * sizeof(wchar_t))),
             LONG(ERROR_SUCCESS));
    RegCloseKey(key);
    std::optional<SettingsKey> opened = SettingsKey::open();
    QVERIFY(opened);
    QCOMPARE(opened->value(QStringLiteral("LicenseAccepted")), std::optional<QString>(QStringLiteral("Yes")));
}

QTEST_GUILESS_MAIN(SettingsRegistryTest)
#include "SettingsRegistry_test.moc"
