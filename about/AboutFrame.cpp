/*
 * Composes one frame in place: the plasma fills the surface, then the six lines are drawn over it.
 */
#include "AboutFrame.h"

#include "about/AboutTexts.h"
#include "about/TFastDIB.h"

namespace lavron3 {

void ComposeAboutFrame(TFastDIB &surface, const PlasmaTables &tables, PlasmaPhases phases)
{
    if (!FillPlasma(surface, tables, phases))
        return;
    DrawAboutTexts(surface);
}

} // namespace lavron3
