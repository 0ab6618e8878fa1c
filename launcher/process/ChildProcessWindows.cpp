// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/process/ChildProcess.h"

#include "launcher/process/ChildProcessErrors.h"

#include <QDir>
#include <QProcessEnvironment>

#include <algorithm>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace Launcher {

namespace {

// Quotes one argument so that the child's C runtime parses it back unaltered
// (the rules of CommandLineToArgvW): backslashes count only before a quote.
QString quoteArgument(const QString& argument)
{
    const bool plain = !argument.isEmpty()
        && std::none_of(argument.begin(), argument.end(), [](QChar c) { return c.isSpace() || c == u'"'; });
    if (plain)
        return argument;
    QString quoted(QChar(u'"'));
    int backslashes = 0;
    for (QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        quoted += QString(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
        quoted += c;
        backslashes = 0;
    }
    quoted += QString(2 * backslashes, u'\\');
    quoted += u'"';
    return quoted;
}

// The launcher's environment with the "NAME=value" changes in place, as the
// block CreateProcessW takes: each entry ends in a NUL, the block in another.
std::wstring childEnvironment(const QStringList& changes)
{
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const QString& change : changes) {
        const qsizetype equals = change.indexOf(u'=');
        variables.insert(change.left(equals), change.mid(equals + 1));
    }
    std::wstring block;
    for (const QString& entry : variables.toStringList())
        block += entry.toStdWString() + L'\0';
    block += L'\0';
    return block;
}

// The directory open at `handle` as a path CreateProcessW takes: the
// system's own name for it, without the "\\?\" that the process's current
// directory does not accept.
QString directoryPath(HANDLE handle)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            QString path = QString::fromStdWString(buffer.substr(0, length));
            if (path.startsWith(QStringLiteral("\\\\?\\UNC\\")))
                return QStringLiteral("\\\\") + path.mid(8);
            if (path.startsWith(QStringLiteral("\\\\?\\")))
                return path.mid(4);
            return path;
        }
        buffer.resize(std::size_t(length) + 1);
    }
    return {};
}

// The program's command line: its own name first, then each argument quoted.
QString commandLineOf(const QString& program, const QStringList& arguments)
{
    QString commandLine = quoteArgument(QDir::toNativeSeparators(program));
    for (const QString& argument : arguments)
        commandLine += QChar(u' ') + quoteArgument(argument);
    return commandLine;
}

} // namespace

struct ChildProcess::Impl {
    QString program;
    HANDLE process = nullptr;
    DWORD id = 0;
    // A tool's job: the system ends the tool when the last handle to it goes,
    // which is when this process ends, however it ends.
    HANDLE job = nullptr;
    ~Impl()
    {
        if (process)
            CloseHandle(process);
        if (job)
            CloseHandle(job);
    }
};

ChildProcess::ChildProcess() : _impl(std::make_unique<Impl>()) {}
ChildProcess::~ChildProcess() = default;

std::shared_ptr<ChildProcess> ChildProcess::start(const QString& program, const QStringList& arguments,
                                                  const QString& workingDirectory, const QStringList& environment)
{
    const QString commandLine = commandLineOf(program, arguments);
    // CreateProcessW takes a relative program name against our own directory,
    // not against the child's.
    const std::wstring executable =
        QDir::toNativeSeparators(QDir(workingDirectory).absoluteFilePath(program)).toStdWString();
    const std::wstring directory = QDir::toNativeSeparators(workingDirectory).toStdWString();
    std::wstring mutableCommandLine = commandLine.toStdWString();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // No handle is inherited, and a console tool (the delta tool) gets no
    // console window of its own; a windowed program is not affected.
    std::wstring environmentBlock = childEnvironment(environment);
    if (!CreateProcessW(executable.c_str(), mutableCommandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                        environment.isEmpty() ? nullptr : environmentBlock.data(),
                        workingDirectory.isEmpty() ? nullptr : directory.c_str(), &startup, &info))
        throw startError(program, workingDirectory, qt_error_string(int(GetLastError())));
    CloseHandle(info.hThread);

    std::shared_ptr<ChildProcess> child(new ChildProcess);
    child->_impl->program = program;
    child->_impl->process = info.hProcess;
    child->_impl->id = info.dwProcessId;
    return child;
}

std::shared_ptr<ChildProcess> ChildProcess::startTool(const QString& program, const QStringList& arguments,
                                                      NativeHandle workingDirectory, const QString& directoryName)
{
    // Windows starts a process in a directory named by its path. The handle
    // keeps that path naming the same directory: the door opens a tool's
    // directory without sharing it for removal, so neither it nor a folder
    // on the way can be renamed while it is open.
    const QString directory = directoryPath(workingDirectory);
    if (directory.isEmpty())
        throw startError(program, directoryName, qt_error_string(int(GetLastError())));
    const std::wstring executable = QDir::toNativeSeparators(QDir(directory).absoluteFilePath(program)).toStdWString();
    const std::wstring nativeDirectory = QDir::toNativeSeparators(directory).toStdWString();
    std::wstring mutableCommandLine = commandLineOf(program, arguments).toStdWString();

    std::shared_ptr<ChildProcess> child(new ChildProcess);
    child->_impl->program = program;
    child->_impl->job = CreateJobObjectW(nullptr, nullptr);
    if (!child->_impl->job)
        throw startError(program, directoryName, qt_error_string(int(GetLastError())));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(child->_impl->job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        throw startError(program, directoryName, qt_error_string(int(GetLastError())));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so that not one instruction of it runs
    // outside; no handle is inherited and no console window appears.
    if (!CreateProcessW(executable.c_str(), mutableCommandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nativeDirectory.c_str(), &startup, &info))
        throw startError(program, directoryName, qt_error_string(int(GetLastError())));
    child->_impl->process = info.hProcess;
    child->_impl->id = info.dwProcessId;
    if (!AssignProcessToJobObject(child->_impl->job, info.hProcess) || ResumeThread(info.hThread) == DWORD(-1)) {
        const DWORD error = GetLastError();
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 5000);
        CloseHandle(info.hThread);
        throw startError(program, directoryName, qt_error_string(int(error)));
    }
    CloseHandle(info.hThread);
    return child;
}

std::optional<ExitStatus> ChildProcess::wait(std::optional<std::chrono::milliseconds> limit)
{
    const DWORD timeout = limit ? DWORD(std::clamp<long long>(limit->count(), 0, INFINITE - 1)) : INFINITE;
    switch (WaitForSingleObject(_impl->process, timeout)) {
    case WAIT_OBJECT_0:
        break;
    case WAIT_TIMEOUT:
        return std::nullopt;
    default:
        throw processError(QStringLiteral("wait for"), _impl->program, qt_error_string(int(GetLastError())),
                           "ChildProcess::wait");
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(_impl->process, &code))
        throw processError(QStringLiteral("wait for"), _impl->program, qt_error_string(int(GetLastError())),
                           "ChildProcess::wait");
    // A crash arrives as an exception code (0xC0000005 and the like): a negative code.
    return ExitStatus{false, int(code)};
}

void ChildProcess::kill()
{
    if (WaitForSingleObject(_impl->process, 0) == WAIT_OBJECT_0)
        return;
    if (!TerminateProcess(_impl->process, 1) || WaitForSingleObject(_impl->process, INFINITE) != WAIT_OBJECT_0)
        throw processError(QStringLiteral("stop"), _impl->program, qt_error_string(int(GetLastError())),
                           "ChildProcess::kill");
}

long long ChildProcess::processId() const
{
    return _impl->id;
}

} // namespace Launcher
