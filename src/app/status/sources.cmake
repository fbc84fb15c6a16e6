# The status feature of the desktop program.
list(APPEND app_sources
  status/AppDevices.cpp
  status/AppDevices.h
  status/QtUiDispatcher.cpp
  status/QtUiDispatcher.h
  status/StatusFrame.cpp
  status/StatusFrame.h
  status/TfraStatus.ui
)
