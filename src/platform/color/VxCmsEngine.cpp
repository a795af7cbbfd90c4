/*
 * Keeps the colour engine's process-wide state: a log handler installed once, and one mutex that
 * transform builds share.
 */
#include "platform/color/VxCmsEngine.h"

#include <lcms2.h>

namespace {

void SilentErrorHandler(cmsContext, cmsUInt32Number, const char*) {}

} // namespace

void VxCmsEngineInit()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { cmsSetLogErrorHandler(SilentErrorHandler); });
}

std::mutex& VxCmsBuildMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}
