// What a start-up step is and what the steps share. Kept below the screens so that a mode of the
// program other than the main window (the viewer's --view) can list its own steps.
#pragma once

#include "app/services/ScreenContext.h"

#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <string>

class IPrompts;
class QApplication;
class TfrmMain;
class TdmMainFormFiller;

// What the steps share.
struct TAppContext {
    TAppContext();
    ~TAppContext();
    TAppContext(const TAppContext &) = delete;
    TAppContext &operator=(const TAppContext &) = delete;

    QApplication *app = nullptr;
    // The flags given on the command line (names without the dashes).
    QStringList flags;
    bool IsSet(const QString &name) const { return flags.contains(name); }

    // Every question, message and file dialog of the program (the real dialogs unless a test
    // hands over its own before the steps run).
    IPrompts *prompts = nullptr;
    // What the screens get: filled by the steps that build each part, copied by each screen when
    // it is created.
    std::shared_ptr<TScreenContext> screens;

    std::unique_ptr<TdmMainFormFiller> filler;
    std::unique_ptr<TfrmMain> mainForm;
};

struct TStartupStep {
    std::string name;
    std::function<void(TAppContext &)> start;
    std::function<void(TAppContext &)> stop; // may be empty
};
