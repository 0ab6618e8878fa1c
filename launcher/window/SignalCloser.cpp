// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/window/SignalCloser.h"

#include <QWidget>

#ifndef Q_OS_WIN
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace Launcher {

#ifndef Q_OS_WIN
namespace {

// File-wide because a signal handler is passed only the signal number: the handler writes to [1],
// the notifier reads from [0].
int signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int)
{
    const char byte = 1;
    // Nothing else is safe in a signal handler; a full pipe already wakes the window.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace
#endif

SignalCloser::SignalCloser(QWidget* window)
{
#ifndef Q_OS_WIN
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        qWarning("SIGINT and SIGTERM will end the launcher without closing its window: no socket pair.");
        return;
    }
    ::fcntl(signalPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(signalPipe[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);

    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, window, [window] {
        // One read takes up to 16 bytes: three signals that arrive before the event loop gets here
        // leave three bytes and close the window once.
        char bytes[16];
        [[maybe_unused]] const ssize_t drained = ::read(signalPipe[0], bytes, sizeof bytes);
        window->close();
    });

    // Installed only after the pair and the notifier exist, so the handler never writes to
    // descriptor -1.
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, nullptr) != 0 || ::sigaction(SIGTERM, &action, nullptr) != 0)
        qWarning("SIGINT and SIGTERM will end the launcher without closing its window: no handler.");
#else
    Q_UNUSED(window);
#endif
}

SignalCloser::~SignalCloser()
{
#ifndef Q_OS_WIN
    // From here on either signal has its default action again and ends the process at once.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
#endif
}

} // namespace Launcher
