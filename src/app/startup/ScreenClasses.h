// The screen class registered under each control ID at start-up. A screen that is not built yet
// is served by a placeholder frame showing its name.
#pragma once

#include "noxsystem/NoxSystem.h"

TNoxControlClass ScreenClass(int controlID);
