// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/trust/PublisherKey.h"

#include <QRegularExpression>

namespace Launcher {

std::optional<PublicKey> publisherKey()
{
    // Trimming makes a text of nothing but white space count as no key.
    const QByteArray text = QByteArray(builtInPublisherKeyText()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    // Exactly 64 hexadecimal digits are read as hex; any other text has to be PEM.
    if (hex.match(QString::fromLatin1(text)).hasMatch())
        return PublicKey::fromHex(QString::fromLatin1(text));
    return PublicKey::fromPem(text);
}

} // namespace Launcher
