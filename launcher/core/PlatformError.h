// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>

namespace Launcher {

// An error of our platform layer (files, processes, windows). It names its kind
// ("FileError", "ProcessError", ...), what went wrong and where, and may carry
// nested causes through std::nested_exception (std::throw_with_nested).
class PlatformError : public std::runtime_error {
public:
    PlatformError(QString kind, QString message, QString where);

    const QString& kind() const { return _kind; }
    const QString& message() const { return _message; }
    const QString& where() const { return _where; }

    // The full description: kind, message and where it arose.
    QString description() const;

private:
    QString _kind;
    QString _message;
    QString _where;
};

// The description of an error of any type, as the status log shows it (made
// fit to show, see outsideText).
QString describeError(const std::exception& error);

// The description of the error followed, for each nested cause from the
// outermost inwards, by "Inner exception was:" and the cause's description:
// one entry per status line.
QStringList describeWithCauses(const std::exception& error);

} // namespace Launcher
