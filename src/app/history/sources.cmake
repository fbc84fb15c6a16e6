# The history feature of the desktop program: the screen that lists the stored countings by period
# and employee and shows the report of the chosen one.
list(APPEND app_sources
  history/HistoryFrame.cpp
  history/HistoryFrame.h
  history/ScreenIcons.cpp
  history/ScreenIcons.h
  history/TfraHistory.ui
)
