// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QStringList>

namespace Publish {

// The commands of tavren-publish, each given the arguments after its name.
// They return the program's exit code or throw PublishError.
int keygenCommand(const QStringList& arguments);
int publicKeyCommand(const QStringList& arguments);
int releaseCommand(const QStringList& arguments);

} // namespace Publish
