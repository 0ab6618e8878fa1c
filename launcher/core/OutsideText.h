// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

namespace Launcher {

// How many characters of a text from outside the status log shows.
constexpr qsizetype outsideTextLimit = 1000;

// A text that came from outside the launcher (a server's error, the printed
// form of an Ice error, an exception's what(), a system's or a child process's
// message) made fit to be shown: line breaks become "\n", every other control
// character and every character that reorders the text around it is replaced
// by U+FFFD, and a text longer than outsideTextLimit is cut there, with a note
// of how much was left out.
QString outsideText(const QString& text);

} // namespace Launcher
