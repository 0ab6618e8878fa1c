// SPDX-License-Identifier: GPL-2.0-only
#include "support/RecordingWindow.h"

namespace Launcher::Testing {

void RecordingWindow::record(const char* operation, const QString& value)
{
    Call call{QString::fromLatin1(operation), value};
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _calls.push_back(call);
    }
    if (onCall)
        onCall(call);
}

std::vector<RecordingWindow::Call> RecordingWindow::calls() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _calls;
}

QStringList RecordingWindow::values(const QString& operation) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    QStringList result;
    for (const Call& call : _calls)
        if (call.operation == operation)
            result << call.value;
    return result;
}

QStringList RecordingWindow::statusLines() const
{
    return values(QStringLiteral("AddStatusText"));
}

QString RecordingWindow::last(const QString& operation) const
{
    const QStringList all = values(operation);
    return all.isEmpty() ? QString() : all.last();
}

int RecordingWindow::count(const QString& operation) const
{
    return int(values(operation).size());
}

void RecordingWindow::clear()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.clear();
}

bool anyFallbackLine(const QStringList& lines)
{
    for (const QString& line : lines)
        if (line.contains(QLatin1String("trying secondary")) || line.contains(QLatin1String("trying tertiary"))
            || line.contains(QLatin1String("trying last")))
            return true;
    return false;
}

} // namespace Launcher::Testing
