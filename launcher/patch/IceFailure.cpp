// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/IceFailure.h"

#include "launcher/core/OutsideText.h"

#include <Ice/LocalException.h>

#include <sstream>
#include <system_error>

namespace Launcher {

namespace {

// Ice's texts are lines of one explanation: joined with blanks they read as one.
// They may be a server's (the subject of its certificate), so they are made fit
// to show first.
QString oneLine(const std::string& text)
{
    return outsideText(QString::fromStdString(text)).simplified();
}

} // namespace

QString iceErrorText(const IceUtil::Exception& error)
{
    std::ostringstream printed;
    error.ice_print(printed);
    return outsideText(QString::fromStdString(printed.str()));
}

IceFailureKind iceFailureKind(const IceUtil::Exception& error)
{
    if (dynamic_cast<const Ice::SecurityException*>(&error))
        return IceFailureKind::CertificateRefused;
    if (dynamic_cast<const Ice::EndpointParseException*>(&error)
        || dynamic_cast<const Ice::ProxyParseException*>(&error))
        return IceFailureKind::MalformedEndpoint;
    return IceFailureKind::Other;
}

QString iceFailureReason(const IceUtil::Exception& error)
{
    if (const auto* security = dynamic_cast<const Ice::SecurityException*>(&error))
        return oneLine(security->reason);
    if (const auto* plugin = dynamic_cast<const Ice::PluginInitializationException*>(&error))
        return oneLine(plugin->reason);
    if (const auto* endpoint = dynamic_cast<const Ice::EndpointParseException*>(&error))
        return oneLine(endpoint->str);
    if (const auto* proxy = dynamic_cast<const Ice::ProxyParseException*>(&error))
        return oneLine(proxy->str);
    if (const auto* file = dynamic_cast<const Ice::FileException*>(&error))
        return outsideText(QString::fromStdString(file->path + ": " + std::generic_category().message(file->error)));
    // The printed form, made fit to show by iceErrorText, starts with "file.cpp:123: ::Ice::Name:" on a line of its
    // own.
    QString printed = iceErrorText(error);
    const qsizetype firstBreak = printed.indexOf(QLatin1Char('\n'));
    if (firstBreak >= 0 && printed.left(firstBreak).endsWith(QLatin1Char(':')))
        printed.remove(0, firstBreak + 1);
    return printed.simplified();
}

QString certificateRefusedLine(const QString& server, const IceUtil::Exception& error)
{
    return QStringLiteral("Error: the %1's certificate was refused: %2").arg(server, iceFailureReason(error));
}

} // namespace Launcher
