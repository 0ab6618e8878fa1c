// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/core/PatchModuleEntry.h"

#include "launcher/patch/PatchRun.h"

#include <IceUtil/Config.h>

#ifdef _WIN32
#define TAVREN_PATCH_ENGINE_EXPORT __declspec(dllexport)
#else
#define TAVREN_PATCH_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" TAVREN_PATCH_ENGINE_EXPORT void tavrenPatchThread(Launcher::WindowBridge& window,
                                                             const std::vector<std::string>& iceArgs)
{
    Launcher::patchThread(window, iceArgs, ICE_INT_VERSION);
}

namespace {
// The loader looks the entry up by name; this keeps the two in step.
[[maybe_unused]] constexpr Launcher::PatchModuleEntry entryHasTheLoadersType = &tavrenPatchThread;
} // namespace
