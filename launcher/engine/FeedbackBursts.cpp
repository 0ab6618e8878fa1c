// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/engine/FeedbackBursts.h"

namespace Launcher {

// Brackets runs of callbacks with the begin and end hooks: next() opens a burst or replaces a full
// or old one, and end() or the destructor closes it. The hooks are held by reference and must
// outlive this object.
FeedbackBursts::FeedbackBursts(const BurstHooks& hooks, std::size_t most, std::chrono::milliseconds longest)
    : _hooks(hooks), _most(most), _longest(longest)
{}

FeedbackBursts::~FeedbackBursts()
{
    if (!_open)
        return;
    try {
        _hooks.end();
    } catch (...) {
        // The failure that unwinds the run is the one to report.
    }
}

void FeedbackBursts::next()
{
    if (!_hooks.begin || !_hooks.end)
        return;
    if (_open && (_calls >= _most || std::chrono::steady_clock::now() - _since >= _longest))
        end();
    if (!_open) {
        _hooks.begin();
        _open = true;
        _calls = 0;
        _since = std::chrono::steady_clock::now();
    }
    ++_calls;
}

void FeedbackBursts::end()
{
    if (!_open)
        return;
    // Cleared before the hook runs, so that if it throws, the destructor does not call it again.
    _open = false;
    _hooks.end();
}

} // namespace Launcher
