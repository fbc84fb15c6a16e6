#include "AppStartup.h"

#include "main/UnitMainForm.h"
#include "main/UnitMainFormFiller.h"

// Out of line: the owned window and module are complete types only here.
TAppContext::TAppContext() = default;
TAppContext::~TAppContext() = default;
