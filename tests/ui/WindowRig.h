#pragma once
// The assembled window on the simulated panel and the virtual clock, in a
// folder of its own, with every message box answered and recorded.

#include "BoxAnswerer.h"

#include "tests/support/SimulatedPanel.h"
#include "ui/MainWindow.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

struct WindowRig
{
    QTemporaryDir dir;
    lavron3::testing::VirtualClock clock;
    lavron3::testing::SimulatedPanel panel{clock};
    BoxAnswerer answerer;
    std::unique_ptr<lavron3::MainWindow> main;

    QString appDir() const { return dir.path() + QLatin1Char('/'); }
    // Makes the window and runs its start-up; `beforeStart` may adjust the
    // window first (its port directory, say).
    void start(const std::function<void(lavron3::MainWindow &)> &beforeStart = {})
    {
        main = std::make_unique<lavron3::MainWindow>(clock, [this] { return panel.makePort(); }, appDir());
        if (beforeStart)
            beforeStart(*main);
        main->start();
    }
    lavron3::TForm1 &w() { return main->window(); }
    lavron3::FormState &form() { return main->form(); }
    QStringList boxTexts() const
    {
        QStringList t;
        for (const SeenBox &b : answerer.boxes)
            t << b.text;
        return t;
    }
};
