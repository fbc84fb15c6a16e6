# The counting screen on the offscreen platform: a simulated Kestrel scale, the Osprey capture and a
# real embedded database.
tw_test(counting_screen_test GUI TIMEOUT 600 SOURCES ${CMAKE_CURRENT_LIST_DIR}/counting_screen_test.cpp
        LIBS tw_app tw_counting tw_data tw_dataset tw_devices tw_platform tw_shell tw_visual Qt6::Test)
if(TARGET counting_screen_test)
  add_dependencies(counting_screen_test tw_translations)
  target_include_directories(counting_screen_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/counting
                             ${PROJECT_SOURCE_DIR}/tests/support)
endif()
