// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/installation/WindowsFiles.h"

#include <QString>

#include <cstddef>
#include <cstring>
#include <vector>

namespace Launcher::WindowsFiles {

namespace {

// FILE_DISPOSITION_INFORMATION_EX and its flags (Windows 10 1709 and later):
// the name goes at once, and a read-only file goes too.
constexpr auto dispositionInformationEx = FILE_INFORMATION_CLASS(64);
constexpr ULONG dispositionDelete = 0x1;
constexpr ULONG dispositionPosixSemantics = 0x2;
constexpr ULONG dispositionIgnoreReadOnly = 0x10;

// Laid out as the rename call reads it. The name runs on past fileName[1], so renameInto allocates
// a byte buffer large enough for the whole of it.
struct RenameInformation {
    BOOLEAN replaceIfExists;
    HANDLE rootDirectory;
    ULONG fileNameLength;
    WCHAR fileName[1];
};

} // namespace

// Measures with a first call and converts with a second. Malformed UTF-8 makes the first return 0,
// so it gives an empty string just as empty input does; acceptableName then refuses either.
std::wstring wide(const std::string& text)
{
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    // The source length is passed explicitly, so the measured length counts no terminator and the
    // string needs no trimming.
    std::wstring result(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), result.data(), length);
    return result;
}

std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string result(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), int(text.size()), result.data(), length, nullptr,
                        nullptr);
    return result;
}

std::string reason(DWORD error)
{
    return qt_error_string(int(error)).toStdString();
}

bool acceptableName(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..")
        return false;
    // A separator or a colon would let one name reach into another directory or a stream, and an
    // embedded null would cut the name short for code that stops there.
    for (wchar_t c : name) {
        if (c == L'\\' || c == L'/' || c == L':' || c == L'\0')
            return false;
    }
    return true;
}

std::wstring finalPath(HANDLE handle)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // On success the returned length leaves out the terminator; when the buffer is too small
        // it is the size needed, terminator included. A 299-character path first returns 300, the
        // buffer grows to 301, and the next attempt returns 299.
        const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(std::size_t(length) + 1);
    }
    // The path can grow between two calls if something is renamed, so the loop tries again, but
    // gives up after three attempts.
    return {};
}

// Ordinal comparison, so the user's locale plays no part. Both paths must have the form finalPath
// returns, with its "\\?\" prefix, or equal places compare as different.
bool samePath(const std::wstring& path, const std::wstring& expected)
{
    return CompareStringOrdinal(path.data(), int(path.size()), expected.data(), int(expected.size()), TRUE)
        == CSTR_EQUAL;
}

NTSTATUS openChild(HANDLE directory, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                   ULONG options, HANDLE& out)
{
    out = nullptr;
    // UNICODE_STRING counts bytes in 16 bits. 0xFFFE is the largest even count, 32767 characters;
    // a longer name would wrap round and open something else.
    if (!acceptableName(name) || name.size() * sizeof(wchar_t) > 0xFFFE)
        return STATUS_OBJECT_NAME_INVALID;
    UNICODE_STRING unicodeName;
    // The string borrows the caller's buffer, which only has to last until NtCreateFile returns.
    // Its length is explicit, so no terminator is counted.
    unicodeName.Buffer = const_cast<PWSTR>(name.c_str());
    unicodeName.Length = USHORT(name.size() * sizeof(wchar_t));
    unicodeName.MaximumLength = unicodeName.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicodeName, OBJ_CASE_INSENSITIVE, directory, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    // FILE_SYNCHRONOUS_IO_NONALERT requires SYNCHRONIZE access, so both are added whatever the
    // caller asks for. FILE_OPEN_REPARSE_POINT opens a link itself, which lets identify see it.
    const NTSTATUS status =
        NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                     disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(status))
        out = handle;
    return status;
}

// Combines the attributes, the reparse tag and the final path into one answer. On false the
// identity may be partly filled and must not be used.
bool identify(HANDLE handle, const std::wstring& expectedPath, Identity& identity)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return false;
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return false;
    identity.directory = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || standard.Directory;
    identity.readOnly = (tag.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    identity.size = identity.directory ? 0 : std::uint64_t(standard.EndOfFile.QuadPart);
    // Other reparse points (a cloud placeholder, a deduplicated file) hold the
    // file's own data and are no way elsewhere.
    identity.link =
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
    // The path is compared only when the tag has not already shown a link. An unreadable final
    // path is a failure, not a match.
    if (!identity.link && !expectedPath.empty()) {
        const std::wstring actual = finalPath(handle);
        if (actual.empty())
            return false;
        identity.link = !samePath(actual, expectedPath);
    }
    return true;
}

// Tries the extended disposition first and falls back to the plain one only when the system does
// not know the extended one. Other errors, such as a sharing violation, are returned as they are.
NTSTATUS markForRemoval(HANDLE handle)
{
    IO_STATUS_BLOCK io{};
    ULONG flags = dispositionDelete | dispositionPosixSemantics | dispositionIgnoreReadOnly;
    NTSTATUS status = NtSetInformationFile(handle, &io, &flags, sizeof flags, dispositionInformationEx);
    if (NT_SUCCESS(status))
        return status;
    // Older systems and Wine know only the plain disposition, which a
    // read-only file refuses: that attribute goes first.
    if (status != STATUS_INVALID_INFO_CLASS && status != STATUS_INVALID_PARAMETER && status != STATUS_NOT_SUPPORTED
        && status != STATUS_NOT_IMPLEMENTED)
        return status;
    BOOLEAN remove = TRUE;
    status = NtSetInformationFile(handle, &io, &remove, sizeof remove, FileDispositionInformation);
    if (status != STATUS_CANNOT_DELETE)
        return status;
    // STATUS_CANNOT_DELETE can have causes other than the read-only attribute. If that attribute
    // is not set, or cannot be read or cleared, the original refusal is what the caller gets.
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)
        || (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0)
        return status;
    basic.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
    // Zero attributes mean "leave unchanged" to the system. A file whose only attribute was
    // read-only would keep it, so FILE_ATTRIBUTE_NORMAL is written instead.
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic))
        return status;
    return NtSetInformationFile(handle, &io, &remove, sizeof remove, FileDispositionInformation);
}

NTSTATUS renameInto(HANDLE handle, HANDLE directory, const std::wstring& name, bool replace)
{
    if (!acceptableName(name) || name.size() * sizeof(wchar_t) > 0xFFFE)
        return STATUS_OBJECT_NAME_INVALID;
    // The extra character leaves a zero terminator that fileNameLength does not count. In a 64-bit
    // build fileName starts at byte 20, so "a.dll" takes 20 + 12 = 32 bytes with a fileNameLength
    // of 10.
    const std::size_t size = offsetof(RenameInformation, fileName) + (name.size() + 1) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(size, 0);
    auto* information = reinterpret_cast<RenameInformation*>(buffer.data());
    information->replaceIfExists = replace ? TRUE : FALSE;
    // The name is resolved against this directory handle, so no full path is built that could lead
    // elsewhere by the time of the rename.
    information->rootDirectory = directory;
    information->fileNameLength = ULONG(name.size() * sizeof(wchar_t));
    std::memcpy(information->fileName, name.data(), name.size() * sizeof(wchar_t));
    IO_STATUS_BLOCK io{};
    return NtSetInformationFile(handle, &io, information, ULONG(size), FileRenameInformation);
}

// Turns an NT status, as openChild and renameInto return it, into the Windows error code that
// reason can put into words.
DWORD errorOf(NTSTATUS status)
{
    return RtlNtStatusToDosError(status);
}

} // namespace Launcher::WindowsFiles
