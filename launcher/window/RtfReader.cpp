#include "launcher/window/RtfReader.h"

#include <QTextDocument>

namespace Launcher {

// Placeholder until the reader lands: the text as it stands.
void readRtf(const QByteArray& data, QTextDocument& document)
{
    document.setPlainText(QString::fromLatin1(data));
}

} // namespace Launcher
