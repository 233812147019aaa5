#pragma once
// One frame of the about screen, composed in memory: the pattern, then the
// six lines over it.

#include "about/Plasma.h"

namespace lavron3 {

class TFastDIB;

// Fills the pattern for the given phases and draws the texts. A surface
// without 24-bit pixel memory (an empty client area, say) is left alone.
void ComposeAboutFrame(TFastDIB &surface, const PlasmaTables &tables, PlasmaPhases phases);

} // namespace lavron3
