// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/release/ReleaseError.h"

namespace Launcher {

ReleaseError::ReleaseError(QString reason) : std::runtime_error(reason.toStdString()), _reason(std::move(reason)) {}

} // namespace Launcher
