// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/patch/PropertyWarnings.h"

#include "launcher/patch/PatchSettings.h"

#include <Ice/Initialize.h>
#include <Ice/Logger.h>

#include <mutex>

namespace Launcher {

namespace {

// The innermost living PropertyWarnings of this thread, or null; warnings raised on another thread
// do not reach it.
thread_local PropertyWarnings* collecting = nullptr;

// What Ice's warning names: `message` without `prefix` and without the closing
// quote at its end or before Ice's "did you mean" hint. Empty when the message
// is of another kind.
std::string named(const std::string& message, const std::string& prefix, const std::string& closing)
{
    // At least two characters must follow the prefix, which keeps the subtraction below from
    // wrapping round for the one-character quotes passed in.
    if (message.size() <= prefix.size() + 1 || message.compare(0, prefix.size(), prefix) != 0)
        return {};
    std::string rest = message.substr(prefix.size());
    // For "unknown property: `Ice.Fo'; did you mean `Ice.Foo'?" the result is Ice.Fo; without the
    // hint only the final quote is cut off.
    const std::size_t hint = rest.find(closing + "; did you mean `");
    if (hint != std::string::npos)
        return rest.substr(0, hint);
    if (rest.compare(rest.size() - closing.size(), closing.size(), closing) == 0)
        rest.resize(rest.size() - closing.size());
    return rest;
}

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
        const std::string key = named(message, "unknown property: `", "'");
        if (isPatchSettingKey(key))
            return;
        // Collecting does not stop a warning: it still goes to the next logger. Unknown keys
        // outside IcePatch2. are passed on without being collected.
        if (collecting && key.compare(0, 10, "IcePatch2.") == 0)
            collecting->add(PropertyWarnings::Warning::UnknownKey, key);
        const std::string line = named(message, "invalid config file entry: \"", "\"");
        if (collecting && !line.empty())
            collecting->add(PropertyWarnings::Warning::InvalidLine, line);
        _next->warning(message);
    }

private:
    Ice::LoggerPtr _next;
};

void installQuietPropertyLogger()
{
    static std::once_flag installed;
    // Each PropertyWarnings asks for this; without the flag every one would add another layer
    // around the process logger.
    std::call_once(installed, [] { Ice::setProcessLogger(new QuietPropertyLogger(Ice::getProcessLogger())); });
}

} // namespace

// Objects may nest, and must then be destroyed in reverse order on the thread that made them,
// since the destructor puts back the pointer saved here.
PropertyWarnings::PropertyWarnings() : _outer(collecting)
{
    installQuietPropertyLogger();
    collecting = this;
}

PropertyWarnings::~PropertyWarnings()
{
    collecting = _outer;
}

void PropertyWarnings::add(Warning::Kind kind, const std::string& text)
{
    // The source is not compared, so a key met in two sources keeps the first.
    for (const Warning& known : _warnings)
        if (known.kind == kind && known.text == text)
            return;
    _warnings.push_back({kind, text, _source});
}

} // namespace Launcher
