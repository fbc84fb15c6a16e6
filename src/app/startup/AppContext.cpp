#include "app/startup/AppStartup.h"

#include "app/main/MainForm.h"
#include "app/main/MainFormFiller.h"

// Out of line: the owned window and module are complete types only here.
TAppContext::TAppContext() = default;
TAppContext::~TAppContext() = default;
