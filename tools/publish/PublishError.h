// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <QString>

#include <stdexcept>

namespace Publish {

// What ends a command: a message for the operator and the program's exit code
// (1 for a failure, 2 for a command line that makes no sense).
class PublishError : public std::runtime_error {
public:
    explicit PublishError(QString message, int exitCode = 1)
        : std::runtime_error(message.toStdString()), _message(std::move(message)), _exitCode(exitCode)
    {}

    const QString& message() const { return _message; }
    int exitCode() const { return _exitCode; }

private:
    QString _message;
    int _exitCode;
};

inline PublishError usageError(const QString& message)
{
    return PublishError(message + QStringLiteral(" (see tavren-publish help)"), 2);
}

} // namespace Publish
