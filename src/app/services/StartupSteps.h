// What a start-up step is and what the steps share. Kept below the screens so that a mode of the
// program other than the main window (the viewer's --view) can list its own steps.
#pragma once

#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <string>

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

    std::unique_ptr<TdmMainFormFiller> filler;
    std::unique_ptr<TfrmMain> mainForm;
};

struct TStartupStep {
    std::string name;
    std::function<void(TAppContext &)> start;
    std::function<void(TAppContext &)> stop; // may be empty
};
