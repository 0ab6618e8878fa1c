// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/rtf/RtfHyperlink.h"

#include <QUrl>

#include <vector>

namespace Launcher::Rtf {

namespace {

// The text is a view into the instruction and is valid only while that is. The quoted flag keeps a
// quoted argument that begins with a backslash from being taken for a switch.
struct Argument {
    QStringView text;
    bool quoted = false;
};

// Field arguments are separated by white space; quotes keep spaces in one.
std::vector<Argument> fieldArguments(QStringView instruction)
{
    std::vector<Argument> arguments;
    qsizetype i = 0;
    const qsizetype size = instruction.size();
    while (i < size) {
        while (i < size && instruction[i].isSpace())
            ++i;
        if (i >= size)
            break;
        if (instruction[i] == u'"') {
            const qsizetype start = ++i;
            while (i < size && instruction[i] != u'"')
                ++i;
            // Empty quotes give an empty argument, and a missing closing quote takes the rest of
            // the text. In that case the step past the quote leaves i beyond size, which the loop
            // conditions allow for.
            arguments.push_back({instruction.sliced(start, i - start), true});
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < size && !instruction[i].isSpace())
            ++i;
        arguments.push_back({instruction.sliced(start, i - start), false});
    }
    return arguments;
}

bool isSwitch(const Argument& argument)
{
    return !argument.quoted && argument.text.startsWith(u'\\');
}

} // namespace

QString hyperlinkTarget(QStringView instruction)
{
    const std::vector<Argument> arguments = fieldArguments(instruction);
    if (arguments.empty() || arguments.front().text.compare(u"HYPERLINK", Qt::CaseInsensitive) != 0)
        return QString();

    QString address;
    QString location;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (isSwitch(arguments[i])) {
            // \l names a place in the target, \o a tooltip, \t a frame; the
            // other switches take no argument.
            const QStringView name = arguments[i].text.mid(1);
            const bool takesArgument = name == u"l" || name == u"o" || name == u"t";
            if (takesArgument && i + 1 < arguments.size()) {
                if (name == u"l")
                    location = arguments[i + 1].text.toString();
                // Steps over the switch's argument, so that a tooltip given before the address is
                // not mistaken for it.
                ++i;
            }
        } else if (address.isEmpty()) {
            // The first non-empty plain argument wins; later ones are ignored.
            address = arguments[i].text.trimmed().toString();
        }
    }
    if (address.isEmpty())
        return QString();

    QUrl url(address, QUrl::TolerantMode);
    if (!location.isEmpty())
        url.setFragment(location);
    // QUrl gives the scheme in lower case, so HTTP in the file passes too. An address without a
    // scheme fails the test below.
    const QString scheme = url.scheme();
    const bool web = scheme == u"http" || scheme == u"https";
    if (!url.isValid() || (!web && scheme != u"mailto"))
        return QString();
    // A web address needs a host. A mailto address has none and keeps its recipient in the path.
    if (web ? url.host().isEmpty() : url.path().isEmpty())
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

} // namespace Launcher::Rtf
