# The password feature of the desktop program.
list(APPEND app_sources
  password/GetPassword.cpp
  password/GetPassword.h
  password/TfrmGetPassword.ui
)
