# The list grid on the offscreen platform: rows, sorting, refresh, editing, layout, accessibility.
tw_test(grid_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_test.cpp
        LIBS tw_visual tw_dataset tw_platform tw_shell Qt6::Test)
if(TARGET grid_test)
  set_target_properties(grid_test PROPERTIES AUTOMOC ON)
endif()
