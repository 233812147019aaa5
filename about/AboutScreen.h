#pragma once
// The animated about screen, opened by F1 on the main window. Link the
// CMake target lavron3_about.

#include <QRect>

#include <cstdint>

namespace lavron3 {

// Opens the about screen and runs it until its window is closed, then
// returns 0. While it runs, every event of the thread is still dispatched,
// so the main window and its timers go on working. If a screen is already
// open the call returns 0 at once and opens nothing.
//
// showCommand takes the Win32 SW_* numbers of the start-up show command:
// 2, 6, 7 and 11 open it minimised, 3 maximised; every other value (SW_HIDE
// included, which would leave a window that nobody can close) shows it
// normally.
//
// Without a QGuiApplication (or off its thread) there is no window to open:
// the call returns 0 at once.
//
// desktop is the virtual desktop spanning all monitors, built from its
// left, top, right and bottom edges as QRect(left, top, right - left,
// bottom - top); only right = x() + width() and bottom = y() + height() are
// used. The window is 580 x 450 (outer size) with its top-left corner at
// ((right - 580) / 2, (bottom - 450) / 2), divisions truncating toward zero.
int RunAboutScreen(int showCommand, const QRect &desktop);

// True while a screen runs.
bool IsAboutScreenOpen();

// Asks the running screen to close, as its close button does. Returns false
// when no screen is open.
bool CloseAboutScreen();

// Top-left corner of the window's outer frame for a desktop rectangle.
QPoint AboutWindowOrigin(const QRect &desktop);

// Animation phases; they live as long as the process and a screen opened
// again continues where the last one stopped.
struct AboutPhaseState
{
    std::int32_t cosPhase;
    std::int32_t sinPhase;
};
AboutPhaseState AboutPhases();

// Frames drawn by the running screen, or by the last one once it closed.
std::int64_t AboutFramesDrawn();

} // namespace lavron3
