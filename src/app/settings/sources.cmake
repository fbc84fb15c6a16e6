# The settings screen and its dialogs.
list(APPEND app_sources
  settings/SettingsDialogs.cpp
  settings/SettingsDialogs.h
  settings/SettingsFrame.cpp
  settings/SettingsFrame.h
  settings/TfraSettings.ui
  settings/TfrmGetweight.ui
  settings/TfrmSetOther.ui
  settings/TfrmSetPassword.ui
)
