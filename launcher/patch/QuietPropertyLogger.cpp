/*
 * Wraps the process logger in one that hands every call on to it, except warnings that begin as
 * Ice's complaint about an unknown IcePatch2 key; clones are wrapped as well, so a logger with a
 * prefix filters alike.
 */
#include "launcher/patch/QuietPropertyLogger.h"

#include <Ice/Initialize.h>
#include <Ice/Logger.h>

#include <mutex>

namespace Launcher {

namespace {

class QuietPropertyLogger : public Ice::Logger {
public:
    explicit QuietPropertyLogger(const Ice::LoggerPtr& next) : _next(next) {}

    void print(const std::string& message) override { _next->print(message); }
    void trace(const std::string& category, const std::string& message) override { _next->trace(category, message); }
    void error(const std::string& message) override { _next->error(message); }
    std::string getPrefix() override { return _next->getPrefix(); }
    Ice::LoggerPtr cloneWithPrefix(const std::string& prefix) override
    {
        return new QuietPropertyLogger(_next->cloneWithPrefix(prefix));
    }

    void warning(const std::string& message) override
    {
        // Only the start of the text is compared: a warning about IcePatch2.Foo is dropped
        // whatever follows the dot, while one about Ice.Foo goes on.
        static const std::string launcherKey = "unknown property: `IcePatch2.";
        if (message.compare(0, launcherKey.size(), launcherKey) != 0)
            _next->warning(message);
    }

private:
    Ice::LoggerPtr _next;
};

} // namespace

void installQuietPropertyLogger()
{
    static std::once_flag installed;
    std::call_once(installed, [] { Ice::setProcessLogger(new QuietPropertyLogger(Ice::getProcessLogger())); });
}

} // namespace Launcher
