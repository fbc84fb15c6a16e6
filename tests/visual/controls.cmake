# The framework controls: their rules as tables, the widgets driven by keys and mouse (offscreen),
# and the program that renders docs/screenshots/controls.png.
tw_test(controls_rules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_rules_test.cpp
        LIBS tw_visual tw_platform GUI)
tw_test(controls_widgets_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_widgets_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ControlsSampleForm.h LIBS tw_visual tw_shell tw_platform Qt6::Widgets Qt6::Test GUI)
if(TARGET controls_widgets_test)
  set_target_properties(controls_widgets_test PROPERTIES AUTOMOC ON)
  add_executable(controls_screenshot ${CMAKE_CURRENT_LIST_DIR}/controls_screenshot.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/ControlsSampleForm.h ${CMAKE_CURRENT_LIST_DIR}/ControlsSampleGrid.h)
  target_link_libraries(controls_screenshot PRIVATE tw_visual tw_dataset Qt6::Widgets)
endif()
