// Finds and loads tallywise-cli-qt.so (pdf render, pdf print) when one of its commands runs.
#pragma once

#include "cli/qt/QtCommands.h"

namespace cli {

// The module's entry points. The module is looked up beside the program (a build tree) and then in
// <prefix>/lib/tallywise (an installed program); loaded once per process. Throws CommandError
// "the Qt module tallywise-cli-qt.so cannot be loaded: WHY" when it is missing or broken.
qt::RenderPageFunction RenderPageFunction();
qt::PrintFunction PrintFunction();

} // namespace cli
