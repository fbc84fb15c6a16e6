# The info feature of the desktop program.
list(APPEND app_sources
  info/AboutBox.cpp
  info/AboutBox.h
  info/InformationFrame.cpp
  info/InformationFrame.h
  info/LinkLabel.cpp
  info/LinkLabel.h
  info/TAboutBox.ui
  info/TfraInformation.ui
)
