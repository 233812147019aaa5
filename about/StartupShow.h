#pragma once
// The show command the process was started with, which the about screen is
// opened with (a shortcut set to "minimised" opens it minimised, as the
// program's own window).

namespace lavron3 {

// Win32 show commands (SW_*) that the about screen tells apart.
constexpr int kShowNormal = 1;     // SW_SHOWNORMAL
constexpr int kShowDefault = 10;   // SW_SHOWDEFAULT

// On Windows: wShowWindow of the process's start-up information when its
// STARTF_USESHOWWINDOW flag is set, otherwise SW_SHOWDEFAULT. Elsewhere a
// program is started without one: SW_SHOWNORMAL.
int StartupShowCommand();

} // namespace lavron3
