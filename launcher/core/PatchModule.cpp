// SPDX-License-Identifier: GPL-2.0-only
#include "launcher/core/PatchModule.h"

#include <QLibrary>

#include <mutex>

namespace Launcher {

PatchModuleEntry loadPatchModule(const QString& programDirectory, QString& error)
{
    static std::mutex loading;
    static PatchModuleEntry entry = nullptr;
    std::lock_guard<std::mutex> lock(loading);
    if (entry)
        return entry;

    // libTavrenPatch.so, TavrenPatch.dll: QLibrary adds what the platform
    // names a module with. Loaded once, it stays for the rest of the program.
    QLibrary module(programDirectory + QStringLiteral("/TavrenPatch"));
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!module.load()) {
        error = module.errorString();
        return nullptr;
    }
    entry = reinterpret_cast<PatchModuleEntry>(module.resolve(patchEngineEntryName));
    if (!entry)
        error = module.errorString();
    return entry;
}

} // namespace Launcher
