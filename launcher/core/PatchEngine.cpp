#include "launcher/core/PatchEngine.h"

#include <QLibrary>

#include <mutex>

namespace Launcher {

PatchEngineEntry loadPatchEngine(const QString& programDirectory, QString& error)
{
    static std::mutex loading;
    static PatchEngineEntry entry = nullptr;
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
    entry = reinterpret_cast<PatchEngineEntry>(module.resolve(patchEngineEntryName));
    if (!entry)
        error = module.errorString();
    return entry;
}

} // namespace Launcher
