/*
 * Prints an Ice exception into a string and passes it through outsideText before it is shown.
 */
#include "launcher/patch/IceErrorText.h"

#include "launcher/core/OutsideText.h"

#include <sstream>

namespace Launcher {

QString iceErrorText(const IceUtil::Exception& error)
{
    std::ostringstream printed;
    error.ice_print(printed);
    return outsideText(QString::fromStdString(printed.str()));
}

} // namespace Launcher
