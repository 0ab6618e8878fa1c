// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QByteArray>

class QTextDocument;

namespace Launcher {

// Replaces the content of `document` with the rich text of `data`, an RTF file's
// bytes. Data that is not RTF is shown as plain text. Malformed input never
// throws, hangs or grows memory without bound.
void readRtf(const QByteArray& data, QTextDocument& document);

} // namespace Launcher
