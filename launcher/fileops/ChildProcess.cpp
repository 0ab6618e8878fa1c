#include "launcher/fileops/ChildProcess.h"

#include "launcher/fileops/PlatformError.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <thread>

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace Launcher {

namespace {

// Names the program and, when it is to run elsewhere, the directory it was to
// run in: a missing program and a missing directory give the same reason.
// The arguments stay out of it, as they may carry a password.
PlatformError startError(const QString& program, const QString& workingDirectory, const QString& reason)
{
    QString message = QStringLiteral("Cannot start '%1'").arg(program);
    if (!workingDirectory.isEmpty())
        message += QStringLiteral(" in '%1'").arg(QDir::toNativeSeparators(workingDirectory));
    return PlatformError(QStringLiteral("ProcessError"), message + QStringLiteral(": ") + reason,
                         QStringLiteral("ChildProcess::start"));
}

PlatformError processError(const QString& what, const QString& program, const QString& reason, const char* where)
{
    return PlatformError(QStringLiteral("ProcessError"),
                         QStringLiteral("Cannot %1 '%2': %3").arg(what, program, reason), QString::fromLatin1(where));
}

} // namespace

#ifdef Q_OS_WIN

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
                                                  const QString& workingDirectory)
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
    if (!CreateProcessW(executable.c_str(), mutableCommandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, workingDirectory.isEmpty() ? nullptr : directory.c_str(), &startup, &info))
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

#else

namespace {

// posix_spawn's two descriptions of the child, released on every path.
struct SpawnDescription {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actionsReady = false;
    bool attributesReady = false;

    SpawnDescription() = default;
    SpawnDescription(const SpawnDescription&) = delete;
    SpawnDescription& operator=(const SpawnDescription&) = delete;
    ~SpawnDescription()
    {
        if (actionsReady)
            posix_spawn_file_actions_destroy(&actions);
        if (attributesReady)
            posix_spawnattr_destroy(&attributes);
    }

    // Returns 0, or the error number of the first step that failed.
    int describe(const QByteArray& workingDirectory)
    {
        int error = posix_spawn_file_actions_init(&actions);
        if (error != 0)
            return error;
        actionsReady = true;
        if (!workingDirectory.isEmpty()) {
            error = posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.constData());
            if (error != 0)
                return error;
        }
        // Only the standard streams are handed on. A descriptor that some other
        // thread opened without close-on-exec (a socket, a half-written patch
        // file) must not live on in a game client that outlives the launcher.
        error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        if (error != 0)
            return error;

        error = posix_spawnattr_init(&attributes);
        if (error != 0)
            return error;
        attributesReady = true;
        // Ice ignores SIGPIPE and worker threads may block signals; a child that
        // inherited either would not behave like one started from a shell.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        error = posix_spawnattr_setsigmask(&attributes, &none);
        if (error == 0)
            error = posix_spawnattr_setsigdefault(&attributes, &all);
        if (error == 0)
            error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        return error;
    }
};

// A descriptor that becomes readable when the process ends, or -1 when the
// kernel has none to offer (before Linux 5.3, or filtered away); the waiting
// then falls back to polling.
int openProcessDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long descriptor = ::syscall(SYS_pidfd_open, pid, 0);
    if (descriptor >= 0)
        return int(descriptor);
#else
    Q_UNUSED(pid);
#endif
    return -1;
}

ExitStatus decodeStatus(int raw)
{
    if (WIFSIGNALED(raw))
        return ExitStatus{true, WTERMSIG(raw)};
    return ExitStatus{false, WEXITSTATUS(raw)};
}

// How long the fallback sleeps between two looks at a child that has no
// process descriptor.
constexpr std::chrono::milliseconds fallbackPollInterval{50};

} // namespace

struct ChildProcess::Impl {
    QString program;
    pid_t pid = -1;
    int descriptor = -1;
    // Reaping happens under this lock only: until then the pid is still ours,
    // so a signal sent under it can never reach a stranger that reused the pid.
    std::mutex mutex;
    std::optional<ExitStatus> status;

    ~Impl()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }

    // The status once the process has ended, reaping it if that has not
    // happened yet; nothing while it runs. With block set, waits for the end.
    std::optional<ExitStatus> reap(bool block)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (status)
            return status;
        int raw = 0;
        pid_t result;
        do
            result = ::waitpid(pid, &raw, block ? 0 : WNOHANG);
        while (result == -1 && errno == EINTR);
        if (result == -1)
            throw processError(QStringLiteral("wait for"), program, qt_error_string(errno), "ChildProcess::wait");
        if (result == pid)
            status = decodeStatus(raw);
        return status;
    }

    // Sleeps until the process may have ended, at most `limit` when given.
    void sleepUntilEnded(std::optional<std::chrono::milliseconds> limit)
    {
        if (descriptor < 0) {
            std::this_thread::sleep_for(limit ? std::min(*limit, fallbackPollInterval) : fallbackPollInterval);
            return;
        }
        pollfd entry{descriptor, POLLIN, 0};
        const int timeout = limit ? int(std::min<long long>(limit->count(), INT_MAX)) : -1;
        // An interruption only shortens the sleep: the caller looks again.
        if (::poll(&entry, 1, timeout) == -1 && errno != EINTR)
            throw processError(QStringLiteral("wait for"), program, qt_error_string(errno), "ChildProcess::wait");
    }
};

ChildProcess::ChildProcess() : _impl(std::make_unique<Impl>()) {}

// The process is neither stopped nor waited for: it runs on by itself.
ChildProcess::~ChildProcess() = default;

std::shared_ptr<ChildProcess> ChildProcess::start(const QString& program, const QStringList& arguments,
                                                  const QString& workingDirectory)
{
    std::vector<QByteArray> texts;
    texts.reserve(size_t(arguments.size()) + 1);
    texts.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    SpawnDescription description;
    int error = description.describe(QFile::encodeName(workingDirectory));
    pid_t pid = -1;
    // posix_spawn (not posix_spawnp): a relative program is found from the
    // working directory, and the search path plays no part.
    if (error == 0)
        error = posix_spawn(&pid, texts.front().constData(), &description.actions, &description.attributes, argv.data(),
                            environ);
    if (error != 0)
        throw startError(program, workingDirectory, qt_error_string(error));

    std::shared_ptr<ChildProcess> child(new ChildProcess);
    child->_impl->program = program;
    child->_impl->pid = pid;
    child->_impl->descriptor = openProcessDescriptor(pid);
    return child;
}

std::optional<ExitStatus> ChildProcess::wait(std::optional<std::chrono::milliseconds> limit)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
    for (;;) {
        if (std::optional<ExitStatus> status = _impl->reap(false))
            return status;
        if (!limit) {
            _impl->sleepUntilEnded(std::nullopt);
            continue;
        }
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining <= std::chrono::milliseconds::zero())
            return std::nullopt;
        _impl->sleepUntilEnded(remaining);
    }
}

void ChildProcess::kill()
{
    {
        std::lock_guard<std::mutex> lock(_impl->mutex);
        if (_impl->status)
            return;
        if (::kill(_impl->pid, SIGKILL) != 0)
            throw processError(QStringLiteral("stop"), _impl->program, qt_error_string(errno), "ChildProcess::kill");
    }
    _impl->reap(true);
}

long long ChildProcess::processId() const
{
    return _impl->pid;
}

#endif

} // namespace Launcher
