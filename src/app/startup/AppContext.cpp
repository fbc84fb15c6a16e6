#include "app/startup/AppStartup.h"

#include "app/main/MainForm.h"
#include "app/main/MainFormFiller.h"
#include "app/services/AppDevices.h"
#include "app/services/Messages.h"
#include "history/Periods.h"

// Out of line: the owned window and module are complete types only here.
TAppContext::TAppContext() : prompts(&Messages::Prompts()), screens(std::make_shared<TScreenContext>())
{
    screens->Devices = &AppDevices::ProgramDevices();
    screens->Prompts = prompts;
    screens->Clock = history::LocalNow;
}
TAppContext::~TAppContext() = default;
