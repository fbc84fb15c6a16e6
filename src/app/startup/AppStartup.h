// Start-up and shutdown of the desktop program.
//
// The program brings up its global objects as an ordered list of steps (StartupSteps() in
// AppStartup.cpp); each step has a start half, run in list order, and a stop half, run at shutdown
// in reverse order (only for steps that started). The order matters, since later steps use what
// earlier ones built:
//   translation table, link system, image-list and panel-look services, settings (Load, then Save
//   at once), scale devices and locale list, the screens settings, status, users, count and
//   information, dataset service, the history screen, application title, action module (TdmMainFormFiller), main window (TfrmMain), database module,
//   then the event loop.
// The main window goes first at shutdown (the loop ends when it closes); then the remaining steps
// stop in reverse, and the link system reports links still alive ("System: Link leak: n") on
// stderr instead of crashing.
//
// Parts of the program hook in by adding a step at the marked place in StartupSteps() and, when
// they need one, a command-line option to AppOptions().
//
// Environment:
//   TALLYWISE_AUTOCLOSE_MS=n  closes the main window n ms after the event loop started (used by the
//                             end-to-end test and for unattended screenshots).
#pragma once

#include "app/services/StartupSteps.h"

#include <QtCore/QString>

#include <vector>

// A command-line option besides --help and --version (a flag "--name").
struct TAppOption {
    QString name;
    QString description;
};
const std::vector<TAppOption> &AppOptions();

// The steps in start-up order.
std::vector<TStartupStep> StartupSteps();

// Runs the steps, the event loop and the shutdown. Returns the process exit code: 0, or 1 when a
// step failed (the error is shown) or links leaked.
int RunApplication(TAppContext &context, const std::vector<TStartupStep> &steps);

// The whole program: --help / --version (no display needed), unknown options (exit 2), then
// RunApplication.
int AppMain(int argc, char **argv);

// The text printed by --help.
QString AppUsage();
