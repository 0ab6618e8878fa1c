// SPDX-License-Identifier: GPL-2.0-only
// The news view shows whatever file the patch server delivered. Any bytes must
// give a document that can be laid out and painted the way the view does it.

#include "launcher/rtf/RtfReader.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>

namespace {

// The news view's size in the window.
constexpr int viewWidth = 368;
constexpr int viewHeight = 440;

void dropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(dropQtMessages);
    // Fonts and images need the application object; Qt gets its own argument
    // list so that it never sees libFuzzer's options.
    static int argc = 1;
    static char name[] = "rtf_reader_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QTextDocument document;
    Launcher::readRtf(bytes, document);
    // The view replaces one document by the next: read it once more into the
    // same document, as a second ReloadNews would.
    Launcher::readRtf(bytes, document);

    document.setTextWidth(viewWidth);
    QImage view(viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&view);
    document.drawContents(&painter, QRectF(0, 0, viewWidth, viewHeight));
    return 0;
}
