// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <string>
#include <vector>

namespace Launcher {

// Ice checks a property set as it is filled and warns on its process logger of
// keys it does not know and of lines it cannot parse. The launcher's own keys
// are among those it does not know: those warnings are dropped, every other one
// goes on to Ice's logger as before.
//
// While a PropertyWarnings object lives, it also collects the warnings raised on
// its thread, so that a configuration step can report them in the window.
class PropertyWarnings {
public:
    struct Warning {
        enum Kind { UnknownKey, InvalidLine } kind;
        std::string text; // the key, or the line as Ice quotes it
        std::string source; // what was being read when it was raised
    };

    PropertyWarnings();
    ~PropertyWarnings();
    PropertyWarnings(const PropertyWarnings&) = delete;
    PropertyWarnings& operator=(const PropertyWarnings&) = delete;

    // Names what is read from now on, for the warnings raised meanwhile.
    void setSource(const std::string& source) { _source = source; }
    // In the order raised, each key or line once.
    const std::vector<Warning>& warnings() const { return _warnings; }

    // Called by the logger on the thread that raised the warning.
    void add(Warning::Kind kind, const std::string& text);

private:
    std::string _source;
    std::vector<Warning> _warnings;
    PropertyWarnings* _outer;
};

} // namespace Launcher
