#include "app/startup/ScreenClasses.h"

#include "visual/NoxForm.h"
#include "app/counting/CountFrame.h"
#include "app/history/HistoryFrame.h"
#include "app/info/InformationFrame.h"
#include "app/placeholders/PlaceholderFrame.h"
#include "app/settings/SettingsFrame.h"
#include "app/status/StatusFrame.h"
#include "app/users/UsersFrame.h"

// One line per screen: replace a placeholder by the screen's own class when it is built, e.g.
//   case NoxControlID::Count: return NoxFrameClass<TfraCount>("TfraCount");
TNoxControlClass ScreenClass(int controlID)
{
    switch (controlID) {
    case NoxControlID::Status:
        return NoxFrameClass<TfraStatus>("TfraStatus");
    case NoxControlID::Information:
        return NoxFrameClass<TfraInformation>("TfraInformation");
    case NoxControlID::Settings:
        return NoxFrameClass<TfraSettings>("TfraSettings");
    case NoxControlID::Users:
        return NoxFrameClass<TfraUsers>("TfraUsers");
    case NoxControlID::Count:
        return NoxFrameClass<TfraCount>("TfraCount");
    case NoxControlID::History:
        return NoxFrameClass<TfraHistory>("TfraHistory");
    default:
        return {};
    }
}
