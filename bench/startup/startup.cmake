# The whole-process peer of `tallywise` start-up in scripts/bench.sh: the smallest Qt Widgets
# program with a main window (same Qt, same platform plugin; no Google Benchmark).
if(TARGET Qt6::Widgets)
  add_executable(startup_qt_window ${CMAKE_CURRENT_LIST_DIR}/startup_qt_window.cpp)
  target_link_libraries(startup_qt_window PRIVATE Qt6::Widgets)
endif()
