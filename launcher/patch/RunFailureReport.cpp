// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/RunFailureReport.h"

#include "launcher/core/OutsideText.h"
#include "launcher/core/PlatformError.h"
#include "launcher/core/WindowBridge.h"
#include "launcher/patch/IceFailure.h"
#include "launcher/trust/ReleaseRefused.h"

#include <string>

namespace Launcher {

void reportRunFailure(WindowBridge& window)
{
    try {
        // Raises the exception in flight again so that the handlers can sort it by type; with none
        // being handled, this would end the program through std::terminate.
        throw;
    } catch (const WindowClosed&) {
        // Thrown from inside a handler, it passes the sibling handlers by and leaves the function.
        throw;
    } catch (const IceUtil::Exception& error) {
        // A refused certificate is said as such; other Ice errors as Ice prints them.
        window.AddStatusText(iceFailureKind(error) == IceFailureKind::CertificateRefused
                                 ? certificateRefusedLine(QStringLiteral("patch server"), error)
                                 : iceErrorText(error));
        window.AddStatusText(QStringLiteral("Network error - update failed!"));
    } catch (const std::string& text) {
        window.AddStatusText(outsideText(QString::fromStdString(text)));
        window.AddStatusText(QStringLiteral("System error std::string exeption - update failed!"));
    } catch (const char* text) {
        // A thrown string literal, such as runPrepatch's "Patching failed", has this type; it is
        // read as UTF-8, while what() below is read in the local encoding.
        window.AddStatusText(outsideText(QString::fromUtf8(text)));
        window.AddStatusText(QStringLiteral("System error char* exception - update failed!"));
    } catch (int number) {
        window.AddStatusText(QStringLiteral("Integer exception: %1").arg(number));
        window.AddStatusText(QStringLiteral("System error int exception - update failed!"));
    } catch (const ReleaseRefused& refused) {
        window.AddStatusText(QStringLiteral("Error: ") + outsideText(refused.reason()));
        window.AddStatusText(QStringLiteral("Release check failed - update failed!"));
    } catch (const PlatformError& error) {
        for (const QString& line : describeWithCauses(error))
            window.AddStatusText(line);
        window.AddStatusText(QStringLiteral("System error System::Exception - update failed!"));
    } catch (const std::exception& error) {
        // This handler has to stay behind the Ice one: IceUtil::Exception derives from
        // std::exception and the first match wins, so Ice errors would otherwise be reported here
        // without the certificate check.
        window.AddStatusText(outsideText(QString::fromLocal8Bit(error.what())));
        window.AddStatusText(QStringLiteral("System error std::exception - update failed!"));
    } catch (...) {
        // An object of unknown type has no text to show, so the closing line stands alone.
        window.AddStatusText(QStringLiteral("Unknown error - update failed!"));
    }
}

} // namespace Launcher
