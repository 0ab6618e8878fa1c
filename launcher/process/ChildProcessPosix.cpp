// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/process/ChildProcess.h"

#include "launcher/process/ChildProcessErrors.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Launcher {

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

// The program and its arguments as the array exec takes.
class ArgumentVector {
public:
    ArgumentVector(const QString& program, const QStringList& arguments)
    {
        _texts.reserve(std::size_t(arguments.size()) + 1);
        _texts.push_back(QFile::encodeName(program));
        for (const QString& argument : arguments)
            _texts.push_back(argument.toLocal8Bit());
        _entries.reserve(_texts.size() + 1);
        for (QByteArray& text : _texts)
            _entries.push_back(text.data());
        _entries.push_back(nullptr);
    }

    const char* program() const { return _texts.front().constData(); }
    char* const* entries() { return _entries.data(); }

private:
    std::vector<QByteArray> _texts;
    std::vector<char*> _entries;
};

// The launcher's own environment with some settings added or replaced, as the
// array posix_spawn takes.
class ChildEnvironment {
public:
    explicit ChildEnvironment(const QStringList& changes)
    {
        for (const QString& change : changes)
            _texts.push_back(change.toLocal8Bit());
        for (char** entry = environ; *entry; ++entry) {
            const QByteArray inherited(*entry);
            const QByteArray name = inherited.left(inherited.indexOf('=') + 1);
            const bool replaced = std::any_of(_texts.begin(), _texts.begin() + changes.size(),
                                              [&](const QByteArray& text) { return text.startsWith(name); });
            if (!replaced)
                _texts.push_back(inherited);
        }
        for (QByteArray& text : _texts)
            _entries.push_back(text.data());
        _entries.push_back(nullptr);
    }

    char* const* entries() { return _entries.data(); }

private:
    std::vector<QByteArray> _texts;
    std::vector<char*> _entries;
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
                                                  const QString& workingDirectory, const QStringList& environment)
{
    ArgumentVector argv(program, arguments);
    ChildEnvironment childEnvironment(environment);
    SpawnDescription description;
    int error = description.describe(QFile::encodeName(workingDirectory));
    pid_t pid = -1;
    // posix_spawn (not posix_spawnp): a relative program is found from the
    // working directory, and the search path plays no part.
    if (error == 0)
        error = posix_spawn(&pid, argv.program(), &description.actions, &description.attributes, argv.entries(),
                            childEnvironment.entries());
    if (error != 0)
        throw startError(program, workingDirectory, qt_error_string(error));

    std::shared_ptr<ChildProcess> child(new ChildProcess);
    child->_impl->program = program;
    child->_impl->pid = pid;
    child->_impl->descriptor = openProcessDescriptor(pid);
    return child;
}

std::shared_ptr<ChildProcess> ChildProcess::startTool(const QString& program, const QStringList& arguments,
                                                      int workingDirectory, const QString& directoryName)
{
    ArgumentVector argv(program, arguments);
    ChildEnvironment childEnvironment({});

    // The child reports a failed exec through this pipe; a successful one
    // closes it (close-on-exec) without a word.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw startError(program, directoryName, qt_error_string(errno));
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw startError(program, directoryName, qt_error_string(error));
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to the exec.
        int error = 0;
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            error = errno;
        if (error == 0 && ::getppid() != parent) // the launcher ended before the signal was asked for
            ::_exit(127);
        if (error == 0 && ::fchdir(workingDirectory) != 0)
            error = errno;
        if (error == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int signal = 1; signal < NSIG; ++signal)
                ::signal(signal, SIG_DFL);
            // Only the standard streams and the report go on to the tool.
            for (int fd = STDERR_FILENO + 1; fd < report[1]; ++fd)
                ::close(fd);
            ::syscall(SYS_close_range, report[1] + 1, ~0U, 0);
            ::execve(argv.program(), argv.entries(), childEnvironment.entries());
            error = errno;
        }
        ssize_t ignored = ::write(report[1], &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    do
        got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == ssize_t(sizeof error)) {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {}
        throw startError(program, directoryName, qt_error_string(error));
    }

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

} // namespace Launcher
