// SPDX-License-Identifier: GPL-2.0-only
// The publisher's key of a launcher built with it, taken from the file that
// TAVREN_PLAYER_PUBLISHER_KEY names when the program starts: the key exists
// only once a test has followed the publisher's instructions, long after this
// program was built. Linked ahead of launcher_trust, this definition takes
// the place of the build's own key; the launcher's code that uses it is the
// same.
#include "launcher/trust/PublisherKey.h"

#include <QByteArray>
#include <QFile>

namespace Launcher {

const char* builtInPublisherKeyText()
{
    static const QByteArray text = [] {
        const QByteArray path = qgetenv("TAVREN_PLAYER_PUBLISHER_KEY");
        QFile file(QString::fromLocal8Bit(path));
        if (path.isEmpty())
            return QByteArray();
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read the publisher's key %s", path.constData());
        return file.read(64 * 1024);
    }();
    return text.constData();
}

} // namespace Launcher
