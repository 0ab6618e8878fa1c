#pragma once

#include <IceUtil/Exception.h>

#include <QString>

namespace Launcher {

// An Ice error as its ice_print writes it, line breaks included.
QString iceErrorText(const IceUtil::Exception& error);

} // namespace Launcher
