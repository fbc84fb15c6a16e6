#include "app/startup/ScreenClasses.h"

#include "app/counting/CountFrame.h"
#include "app/history/HistoryFrame.h"
#include "app/info/InformationFrame.h"
#include "app/settings/SettingsFrame.h"
#include "app/status/StatusFrame.h"
#include "app/users/UsersFrame.h"
#include "visual/NoxForm.h"

TNoxControlClass ScreenClass(int controlID, TScreenContextPtr context)
{
    switch (controlID) {
    case NoxControlID::Status:
        return ScreenFrameClass<TfraStatus>("TfraStatus", std::move(context));
    case NoxControlID::Information:
        return ScreenFrameClass<TfraInformation>("TfraInformation", std::move(context));
    case NoxControlID::Settings:
        return ScreenFrameClass<TfraSettings>("TfraSettings", std::move(context));
    case NoxControlID::Users:
        return ScreenFrameClass<TfraUsers>("TfraUsers", std::move(context));
    case NoxControlID::Count:
        return ScreenFrameClass<TfraCount>("TfraCount", std::move(context), countscreen::Options{});
    case NoxControlID::History:
        return ScreenFrameClass<TfraHistory>("TfraHistory", std::move(context));
    default:
        return {};
    }
}
