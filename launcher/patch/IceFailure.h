// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <IceUtil/Exception.h>

#include <QString>

namespace Launcher {

// An Ice error as its ice_print writes it, line breaks included, made fit to
// show: the text may be a server's, of any length and holding any character.
QString iceErrorText(const IceUtil::Exception& error);

// What an Ice error means for the player. Everything that is neither a refused
// certificate nor a malformed endpoint is a server that did not answer as a
// patch server should: refused or timed-out connections, lost connections,
// unknown hosts.
enum class IceFailureKind {
    CertificateRefused, // TLS: the server's certificate did not check out
    MalformedEndpoint, // an endpoint text Ice cannot parse
    Other,
};

IceFailureKind iceFailureKind(const IceUtil::Exception& error);

// The reason an Ice error gives, on one line and without the source location
// its printed form starts with.
QString iceFailureReason(const IceUtil::Exception& error);

// "Error: the patch server's certificate was refused: <reason>" for the server named.
QString certificateRefusedLine(const QString& server, const IceUtil::Exception& error);

} // namespace Launcher
