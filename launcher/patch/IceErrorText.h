#pragma once

#include <IceUtil/Exception.h>

#include <QString>

namespace Launcher {

// An Ice error as its ice_print writes it, line breaks included, made fit to
// show: the text may be a server's, of any length and holding any character.
QString iceErrorText(const IceUtil::Exception& error);

} // namespace Launcher
