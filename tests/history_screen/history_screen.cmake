# The history screen on the offscreen platform over a real embedded database.
tw_test(history_screen_test GUI TIMEOUT 600 SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_screen_test.cpp
        LIBS tw_app tw_data tw_dataset tw_history tw_platform tw_shell tw_visual Qt6::Test)
if(TARGET history_screen_test)
  add_dependencies(history_screen_test tw_translations)
endif()
