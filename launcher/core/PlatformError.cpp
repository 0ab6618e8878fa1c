// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/core/PlatformError.h"

#include "launcher/core/OutsideText.h"

#include <exception>

namespace Launcher {

// The base is built before the members, so what() gets kind and message before they are moved
// from. It leaves out where, which only description() adds.
PlatformError::PlatformError(QString kind, QString message, QString where)
    : std::runtime_error((kind + QStringLiteral(": ") + message).toStdString()),
      _kind(std::move(kind)),
      _message(std::move(message)),
      _where(std::move(where))
{}

QString PlatformError::description() const
{
    if (_where.isEmpty())
        return _kind + QStringLiteral(": ") + _message;
    return _kind + QStringLiteral(": ") + _message + QStringLiteral("\n   at ") + _where;
}

QString describeError(const std::exception& error)
{
    // Messages carry the system's words and names from outside: a server's
    // file name, a path in the installation.
    if (const auto* platform = dynamic_cast<const PlatformError*>(&error))
        return outsideText(platform->description());
    return outsideText(QStringLiteral("std::exception: ") + QString::fromLocal8Bit(error.what()));
}

namespace {

void appendCauses(const std::exception& error, QStringList& lines)
{
    try {
        // Does nothing when the error carries no nested cause, which ends the recursion.
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        lines << QStringLiteral("Inner exception was:") << describeError(cause);
        // Recursing inside the handler keeps cause alive while its own causes are read. For A
        // caused by B caused by C, B's two lines come before C's two.
        appendCauses(cause, lines);
    } catch (...) {
        // A cause of another type offers no text and no further causes to follow, so the list ends
        // here.
        lines << QStringLiteral("Inner exception was:") << QStringLiteral("Unknown error");
    }
}

} // namespace

QStringList describeWithCauses(const std::exception& error)
{
    QStringList lines{describeError(error)};
    appendCauses(error, lines);
    return lines;
}

} // namespace Launcher
