# The counting feature of the desktop program: the screen on which a counting from the scale becomes
# a cash sheet, is finalised, and its report is shown and exported.
list(APPEND app_sources
  counting/CountFrame.cpp
  counting/CountFrame.h
  counting/TfraCount.ui
)
