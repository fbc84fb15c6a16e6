// What a screen works with, handed to it at construction: start-up builds the program's context
// once and the screen factories pass it on; a test builds its own (its database, settings, scale,
// scripted prompts, a fixed clock). A screen reaches none of these through a global; the services
// of the link system (panel look, image lists, reference datasets) it asks for by interface.
#pragma once

#include "noxsystem/NoxSystem.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

class IPrompts;
class IScaleDevices;
class TdmDatabase;
class TSettings;

struct TScreenContext {
    TdmDatabase *Database = nullptr;
    TSettings *Settings = nullptr; // nullptr: the screen works with its defaults
    IScaleDevices *Devices = nullptr;
    IPrompts *Prompts = nullptr;
    // Local time as days since 30-12-1899.
    std::function<double()> Clock;
};

// What the screen factories hold: start-up fills the context step by step (the database comes
// after the screen classes), and a screen copies it when it is created.
using TScreenContextPtr = std::shared_ptr<const TScreenContext>;

// The service of the link system that implements T, nullptr when none is registered.
template <class T> std::shared_ptr<T> LinkedService()
{
    TNoxSystem *system = NoxSystem();
    return system ? system->GetService<T>() : nullptr;
}

// Gives a screen's main panel the standard look (the panel-look service), when it is registered.
void AdjustPanel(QWidget *panel);

// The settings password in front of a protected screen (settings, users, history): true when it
// may be shown; a wrong or cancelled password beeps and keeps it shut.
bool PassSettingsGate(TSettings &settings);

// The class of a screen for the link system: each screen it creates gets the context (and any
// further constructor arguments given here) at construction.
template <class T, class... Extra>
TNoxControlClass ScreenFrameClass(std::string name, TScreenContextPtr context, Extra... extra)
{
    static_assert(std::is_base_of_v<INoxComponent, T>, "a control class must be a component");
    return {std::move(name), [context, extra...](INoxComponent *owner) -> INoxComponent * {
                return new T(dynamic_cast<QWidget *>(owner), *context, extra...);
            }};
}
