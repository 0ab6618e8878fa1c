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

} // namespace

struct ChildProcess::Impl {
    QString program;
    HANDLE process = nullptr;
    DWORD id = 0;
    ~Impl()
    {
        if (process)
            CloseHandle(process);
    }
};

ChildProcess::ChildProcess() : _impl(std::make_unique<Impl>()) {}
ChildProcess::~ChildProcess() = default;

std::shared_ptr<ChildProcess> ChildProcess::start(const QString& program, const QStringList& arguments,
                                                  const QString& workingDirectory, const QStringList& environment)
{
    QString commandLine = quoteArgument(QDir::toNativeSeparators(program));
    for (const QString& argument : arguments)
        commandLine += QChar(u' ') + quoteArgument(argument);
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
