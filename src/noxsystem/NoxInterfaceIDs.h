// The interface IDs known across the program. Services are registered and fetched by these IDs;
// the interfaces reached through links (IKestrelListener, ILeaveCheck) are asked for by them.
// Each interface class is declared by the code that implements it and carries its ID as
//     static constexpr TGUID IID = IID_IKestrelListener;
// followed by TW_NOX_INTERFACE(IKestrelListener) (see NoxSystem.h), so that a component can be
// asked by ID whether it implements the interface.
#pragma once

#include "noxsystem/NoxGUID.h"

inline constexpr TGUID IID_INoxLink = TGUID::Parse("{48F1885A-6490-4C9C-A61B-0037866E7BCB}");
inline constexpr TGUID IID_INoxLinkEx = TGUID::Parse("{B2ABB6F8-B7A0-4D92-8351-617605E7C002}");

// Services of the default namespace.
inline constexpr TGUID IID_IImageLists = TGUID::Parse("{BF5BFF9F-2B71-4098-96E5-9006C5EA6444}");
inline constexpr TGUID IID_IPanelAdjust = TGUID::Parse("{5B9E7FF3-76CE-4296-969B-1E3723C3E5A7}");
inline constexpr TGUID IID_IMainFormFiller = TGUID::Parse("{8A8C02D6-F2D8-45DC-985E-5BF62149318B}");
// The dataset service (IDataSets, implemented by TBrenmarkDataSets).
inline constexpr TGUID IID_IDataSets = TGUID::Parse("{7FCDB9F9-53ED-4D42-BD65-6A05F60DFEC9}");

// Interfaces reached through links.
inline constexpr TGUID IID_IKestrelListener = TGUID::Parse("{FE5E62C6-4E31-449C-BA51-FE2CD0661082}");
inline constexpr TGUID IID_ILeaveCheck = TGUID::Parse("{B8F2E506-A40D-4F96-AB35-BA708E8E09DF}");

// The control IDs under which the screens register their classes.
namespace NoxControlID {
inline constexpr int Status = 1;
inline constexpr int Information = 2;
inline constexpr int Settings = 3;
inline constexpr int Users = 4;
inline constexpr int Count = 5;
inline constexpr int History = 6;
} // namespace NoxControlID
