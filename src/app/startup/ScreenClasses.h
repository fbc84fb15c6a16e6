// The screen class registered under each control ID at start-up; each screen it creates gets the
// context. An ID without a screen gets no class.
#pragma once

#include "app/services/ScreenContext.h"
#include "noxsystem/NoxSystem.h"

TNoxControlClass ScreenClass(int controlID, TScreenContextPtr context);
