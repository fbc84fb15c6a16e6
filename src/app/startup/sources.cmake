# The startup feature of the desktop program.
list(APPEND app_sources
  startup/AppContext.cpp
  startup/AppPaths.cpp
  startup/AppPaths.h
  startup/AppStartup.cpp
  startup/AppStartup.h
  startup/ScreenClasses.cpp
  startup/ScreenClasses.h
)
