/*
 * Hands out three host names from macros the build must define, or compilation fails.
 */
#include "launcher/patch/PatchHosts.h"

namespace Launcher::PatchHosts {

std::string primary()
{
    return TAVREN_PRIMARY_PATCH_HOST;
}
std::string fallback()
{
    return TAVREN_FALLBACK_PATCH_HOST;
}
std::string lastResort()
{
    return TAVREN_LAST_RESORT_PATCH_HOST;
}

} // namespace Launcher::PatchHosts
