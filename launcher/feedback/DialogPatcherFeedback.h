// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include <IcePatch2/ClientUtil.h>

#include <string>

namespace Launcher {

class WindowBridge;

// Turns IcePatch2's progress callbacks into window updates, notes the arrival
// of the licence and of a new launcher, and counts patched files across every
// patcher of one run. Owned through Ice handles only.
class DialogPatcherFeedback : public IcePatch2::PatcherFeedback {
public:
    explicit DialogPatcherFeedback(WindowBridge& dialog);
    ~DialogPatcherFeedback() override;

    bool noFileSummary(const std::string& reason) override;
    bool checksumStart() override;
    bool checksumProgress(const std::string& path) override;
    bool checksumEnd() override;
    bool fileListStart() override;
    bool fileListProgress(Ice::Int percent) override;
    bool fileListEnd() override;
    bool patchStart(const std::string& path, Ice::Long size, Ice::Long done, Ice::Long total) override;
    bool patchProgress(Ice::Long pos, Ice::Long size, Ice::Long done, Ice::Long total) override;
    bool patchEnd() override;

    // The number of files patched in the run; also writes "Patching finished".
    virtual int filesPatched();

    // Callbacks that come back to back show their changes together.
    void holdChanges();
    void releaseChanges();

private:
    std::string _currentFile;
    int _patchedFiles = 0;
    int _checksummedFiles = 0;
    WindowBridge& _dialog;
};

typedef IceUtil::Handle<DialogPatcherFeedback> DialogPatcherFeedbackPtr;

} // namespace Launcher
