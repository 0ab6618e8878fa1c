// SPDX-License-Identifier: GPL-2.0-only
// "rtf": loading a news file into the launcher's news view, against Qt's own
// HTML import of the same content into the same view. Both are timed from
// reading the file to a finished layout.
//
//   bench_rtf <news.rtf> <news.html> <rounds>
//
// Prints "rtf_median_ms" and "html_median_ms".

#include "WindowReady.h"

#include "launcher/window/Form1.h"

#include <QApplication>
#include <QFile>
#include <QTextBrowser>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template<typename Load>
double millisecondsFor(QTextBrowser& view, Load&& load)
{
    view.clear();
    QApplication::processEvents();
    const auto start = Clock::now();
    load();
    // The size of the document is known once it has been laid out in full.
    view.document()->size();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_rtf <news.rtf> <news.html> <rounds>\n");
        return 2;
    }
    const QString rtfFile = QString::fromLocal8Bit(argv[1]);
    const QString htmlFile = QString::fromLocal8Bit(argv[2]);
    const int rounds = std::max(1, std::atoi(argv[3]));

    Launcher::Form1 window;
    int status = 0;
    Bench::showAndSettle(window, [&] {
        auto* view = window.findChild<QTextBrowser*>(QStringLiteral("richTextBox1"));
        if (!view) {
            status = 1;
            application.quit();
            return;
        }
        std::vector<double> rtf;
        std::vector<double> html;
        for (int round = 0; round < rounds; ++round) {
            rtf.push_back(millisecondsFor(*view, [&] { window.ReloadNews(rtfFile); }));
            html.push_back(millisecondsFor(*view, [&] {
                QFile file(htmlFile);
                if (file.open(QIODevice::ReadOnly))
                    view->document()->setHtml(QString::fromUtf8(file.readAll()));
            }));
        }
        std::printf("rtf_median_ms %.2f\nhtml_median_ms %.2f\n", median(rtf), median(html));
        std::fflush(nullptr);
        application.quit();
    });
    application.exec();
    return status;
}
