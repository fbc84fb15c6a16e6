#include "ScreenClasses.h"

#include "NoxForm.h"
#include "info/UnitInformationFrame.h"
#include "placeholders/UnitPlaceholderFrame.h"
#include "status/UnitStatusFrame.h"

// One line per screen: replace a placeholder by the screen's own class when it is built, e.g.
//   case NoxControlID::Count: return NoxFrameClass<TfraCount>("TfraCount");
TNoxControlClass ScreenClass(int controlID)
{
    switch (controlID) {
    case NoxControlID::Status: return NoxFrameClass<TfraStatus>("TfraStatus");
    case NoxControlID::Information: return NoxFrameClass<TfraInformation>("TfraInformation");
    case NoxControlID::Settings: return TfraPlaceholder::ClassFor(controlID);
    case NoxControlID::Users: return TfraPlaceholder::ClassFor(controlID);
    case NoxControlID::Count: return TfraPlaceholder::ClassFor(controlID);
    case NoxControlID::History: return TfraPlaceholder::ClassFor(controlID);
    default: return {};
    }
}
