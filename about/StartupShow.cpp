/*
 * Finds the show command the process was started with, falling back to a default when the system
 * gives none.
 */
#include "StartupShow.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace lavron3 {

#ifdef _WIN32

// Fails the build if the constants ever differ from the Windows header values.
static_assert(kShowNormal == SW_SHOWNORMAL && kShowDefault == SW_SHOWDEFAULT);

int StartupShowCommand()
{
    STARTUPINFOW info{};
    info.cb = sizeof info;
    GetStartupInfoW(&info);
    // wShowWindow is only meaningful when STARTF_USESHOWWINDOW is set.
    return (info.dwFlags & STARTF_USESHOWWINDOW) ? int(info.wShowWindow) : SW_SHOWDEFAULT;
}

#else

int StartupShowCommand()
{
    return kShowNormal;
}

#endif

} // namespace lavron3
