# The services feature of the desktop program.
list(APPEND app_sources
  services/DesktopLinks.cpp
  services/DesktopLinks.h
  services/FileDialogs.cpp
  services/FileDialogs.h
  services/ImageLists.cpp
  services/ImageLists.h
  services/Messages.cpp
  services/Messages.h
  services/PanelAdjust.cpp
  services/PanelAdjust.h
  services/WindowPlaces.cpp
  services/WindowPlaces.h
)
