// SPDX-License-Identifier: GPL-2.0-only
// "compare": the launcher's byte comparison of two files, timed in the process,
// against the time the caller measures for cmp on the same files.
//
//   bench_compare <file1> <file2>
//
// Prints "same <0|1>" and "compare_ms <milliseconds>".

#include "launcher/core/WindowBridge.h"
#include "launcher/fileops/FileCompare.h"

#include <chrono>
#include <cstdio>

namespace {

// The comparison writes to the status log only when it fails.
class StatusToStderr final : public Launcher::WindowBridge {
public:
    void AddStatusText(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void SetProgressBar(int) override {}
    void SetWorkingOnText(const QString&) override {}
    void SetProgressText(const QString&) override {}
    void SetAssetsVersionText(const QString&) override {}
    void SetGameclientVersionText(const QString&) override {}
    void ReloadNews(const QString&) override {}
    void EnableStartButton() override {}
    void DisplayEULA() override {}
    void ClearStatusText() override {}
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_compare <file1> <file2>\n");
        return 2;
    }
    StatusToStderr window;
    const QString file1 = QString::fromLocal8Bit(argv[1]);
    const QString file2 = QString::fromLocal8Bit(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    const bool same = Launcher::FileCompare(window, file1, file2);
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("same %d\ncompare_ms %.2f\n", same ? 1 : 0, elapsed);
    return 0;
}
