#include "launcher/fileops/ChildProcess.h"

#include "launcher/fileops/PlatformError.h"

namespace Launcher {

// Placeholder until the process layer lands.
struct ChildProcess::Impl {};

ChildProcess::ChildProcess() : _impl(std::make_unique<Impl>()) {}
ChildProcess::~ChildProcess() = default;

std::shared_ptr<ChildProcess> ChildProcess::start(const QString& program, const QStringList&, const QString&)
{
    throw PlatformError(QStringLiteral("ProcessError"), QStringLiteral("cannot start ") + program, QStringLiteral("ChildProcess::start"));
}

std::optional<ExitStatus> ChildProcess::wait(std::optional<std::chrono::milliseconds>) { return std::nullopt; }
void ChildProcess::kill() {}
long long ChildProcess::processId() const { return 0; }

} // namespace Launcher
