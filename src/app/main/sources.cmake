# The main feature of the desktop program.
list(APPEND app_sources
  main/CategoryButtonBar.cpp
  main/CategoryButtonBar.h
  main/MainArea.cpp
  main/MainArea.h
  main/MainForm.cpp
  main/MainForm.h
  main/MainFormFiller.cpp
  main/MainFormFiller.h
  main/MainInterfaces.h
  main/TfrmMain.ui
)
