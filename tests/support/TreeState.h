// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QMap>
#include <QString>

namespace Launcher::Testing {

// Every entry below a root, never following a link: what it is (file,
// directory, link and its target), a file's content, and when it last changed.
// The entry named `skipped` directly below the root is left out with all it
// holds. The root itself is ".".
using TreeState = QMap<QString, QString>;
TreeState treeState(const QString& root, const QString& skipped = QString());

// The first entry that changed, went or appeared, or empty when none did.
QString firstChange(const TreeState& before, const TreeState& after);

} // namespace Launcher::Testing
