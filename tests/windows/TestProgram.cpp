// SPDX-License-Identifier: GPL-2.0-only
// A small Windows program the Windows tests start, copy and replace while it
// runs: plain Win32, so that it needs no DLL of its own.
//
//   TestProgram.exe sleep MILLISECONDS     runs that long, then exits with 0
//   TestProgram.exe record FILE [ARG...]   writes its working directory and
//                                          each argument, one a line, to FILE
//                                          (relative to that directory); exits 7
//   TestProgram.exe exit CODE              exits with CODE at once
//   TestProgram.exe LOGIN SERVER PASSWORD  a game client: writes its working
//                                          directory and the three arguments
//                                          to arguments.txt there, and exits
//                                          with the code in exit-code.txt (0
//                                          when there is none)
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string result(std::size_t(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    return result;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 3 && std::wcscmp(argv[1], L"sleep") == 0) {
        Sleep(DWORD(std::wcstoul(argv[2], nullptr, 10)));
        return 0;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"exit") == 0)
        return int(std::wcstol(argv[2], nullptr, 10));
    if (argc >= 3 && std::wcscmp(argv[1], L"record") == 0) {
        wchar_t directory[4096];
        const DWORD length = GetCurrentDirectoryW(4096, directory);
        std::string text = utf8(length > 0 && length < 4096 ? directory : L"?") + '\n';
        for (int i = 3; i < argc; ++i)
            text += utf8(argv[i]) + '\n';
        const HANDLE out =
            CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return 2;
        DWORD written = 0;
        const bool complete =
            WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
        return CloseHandle(out) && complete ? 7 : 2;
    }
    if (argc == 4) {
        wchar_t directory[4096];
        const DWORD length = GetCurrentDirectoryW(4096, directory);
        std::string text = utf8(length > 0 && length < 4096 ? directory : L"?") + '\n';
        for (int i = 1; i < argc; ++i)
            text += utf8(argv[i]) + '\n';
        const HANDLE out =
            CreateFileW(L"arguments.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return 2;
        DWORD written = 0;
        const bool complete =
            WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
        if (!CloseHandle(out) || !complete)
            return 2;
        const HANDLE in = CreateFileW(L"exit-code.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (in == INVALID_HANDLE_VALUE)
            return 0;
        char code[16] = {};
        DWORD read = 0;
        const bool got = ReadFile(in, code, sizeof code - 1, &read, nullptr);
        CloseHandle(in);
        return got ? int(std::strtol(code, nullptr, 10)) : 2;
    }
    return 3;
}
