// SPDX-License-Identifier: GPL-2.0-only
// One update run of the installation in the current directory, as the
// launcher's patch worker makes it, with no window: each status line goes to
// standard error as it is shown. With
// TAVREN_FILE_SIZE_LIMIT set, no file the run writes can grow beyond that many
// bytes: a write past it fails as it would on a full disk.

#include "launcher/patch/PatchRun.h"

#include "support/RecordingWindow.h"

#include <IceUtil/Config.h>

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (const char* limit = std::getenv("TAVREN_FILE_SIZE_LIMIT")) {
        const rlim_t bytes = std::strtoull(limit, nullptr, 10);
        const rlimit size{bytes, bytes};
        // Ignored, the signal turns into EFBIG from the write that crossed the limit.
        if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &size) != 0) {
            std::perror("cannot limit the file size");
            return 2;
        }
    }
    Launcher::Testing::RecordingWindow window;
    window.licenseAccepted = true;
    window.onCall = [](const Launcher::Testing::RecordingWindow::Call& call) {
        if (call.operation == QLatin1String("AddStatusText")) {
            std::fprintf(stderr, "%s\n", qPrintable(call.value));
            std::fflush(stderr);
        }
    };
    Launcher::patchThread(window, {"HeadlessPatchRun"}, ICE_INT_VERSION);
    return 0;
}
