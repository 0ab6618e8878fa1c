// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/trust/ReleaseRefused.h"

namespace Launcher {

// The base copies the text before the member takes it over.
ReleaseRefused::ReleaseRefused(QString reason) : std::runtime_error(reason.toStdString()), _reason(std::move(reason)) {}

} // namespace Launcher
