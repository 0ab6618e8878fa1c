// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/core/NativeHandle.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace Launcher {

// How a child process ended: with an exit code, or killed by a signal (POSIX).
struct ExitStatus {
    bool signalled = false;
    int code = 0; // the exit code, or the signal number when signalled
};

// A program started without a shell, with an argument vector and a working
// directory. It is not tied to any thread and is never stopped by its owner's
// destruction: a game client keeps running when the launcher ends. wait() and
// kill() may be called from any thread, also at the same time.
class ChildProcess {
public:
    // Starts program (a path taken relative to workingDirectory when relative)
    // with the given arguments. The child inherits the standard streams and no
    // other descriptor, and the launcher's environment with the "NAME=value"
    // settings of `environment` added or put in place of the launcher's own.
    // Throws PlatformError ("ProcessError") naming the program and the system's
    // reason when it cannot be started; the arguments are never part of an
    // error, as they may carry a password.
    static std::shared_ptr<ChildProcess> start(const QString& program, const QStringList& arguments,
                                               const QString& workingDirectory, const QStringList& environment = {});

    // Starts a helper tool of the launcher's own run (the delta tool) in the
    // directory open at `workingDirectory` (a descriptor of the installation's
    // door), whatever has become of that directory's name since. The tool
    // ends when the launcher ends, however it ends: it must not go on
    // writing into an installation that the next run is already patching.
    // `directoryName` only names the directory in an error.
    static std::shared_ptr<ChildProcess> startTool(const QString& program, const QStringList& arguments,
                                                   NativeHandle workingDirectory, const QString& directoryName);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits until the process has ended, at most `limit` when given. Returns the
    // way it ended, or nothing when the limit ran out first. Once it has ended,
    // every later call returns the same status at once.
    std::optional<ExitStatus> wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // Stops the process at once (SIGKILL / TerminateProcess) and reaps it. Does
    // nothing when it has already ended.
    void kill();

    long long processId() const;

private:
    ChildProcess();
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace Launcher
