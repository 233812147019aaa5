#pragma once
// A PanelLink wired to a simulated panel on a virtual clock, with a
// temporary program directory.

#include "link/PanelLink.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SimulatedPanel.h"
#include "tests/support/VirtualClock.h"
#include "ui/FormState.h"

#include <QTemporaryDir>

struct LinkRig
{
    lavron3::testing::VirtualClock clock;
    lavron3::testing::SimulatedPanel panel{clock};
    lavron3::testing::RecordingHost host{clock};
    lavron3::FormState form;
    QTemporaryDir dir;
    QString appDir = dir.path() + QLatin1Char('/');
    lavron3::PanelLink link{form, host, clock, [this] { return panel.makePort(); }, appDir};

    // StartLink against a panel that answers, then a clean record.
    void startLinked()
    {
        link.StartLink(1);
        panel.clearRecord();
    }
    double now() const { return clock.elapsedSeconds(); }
};
