# The counting screen on the offscreen platform: a simulated Kestrel scale, the Osprey capture and a
# real embedded database.
tw_test(counting_screen_test GUI TIMEOUT 600 SOURCES ${CMAKE_CURRENT_LIST_DIR}/counting_screen_test.cpp
        LIBS tw_app tw_counting tw_data tw_dataset tw_devices tw_history tw_platform tw_shell tw_visual Qt6::Test)
if(TARGET counting_screen_test)
  add_dependencies(counting_screen_test tw_translations)
  target_include_directories(counting_screen_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/counting
                             ${PROJECT_SOURCE_DIR}/tests/support)
endif()
# The counting screen killed with SIGKILL at random moments while its sheet is edited, in child
# processes on the same folders; each next child must be offered the last edit back, whole.
tw_test(counting_screen_kill_test GUI TIMEOUT 180 SOURCES ${CMAKE_CURRENT_LIST_DIR}/counting_screen_kill_test.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/ForkedChild.cpp
        LIBS tw_app tw_counting tw_crypto tw_data tw_dataset tw_devices tw_history tw_platform tw_shell tw_visual Qt6::Test)
if(TARGET counting_screen_kill_test)
  target_include_directories(counting_screen_kill_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/counting
                             ${PROJECT_SOURCE_DIR}/tests/support)
endif()
# Not a test: renders docs/screenshots/counting-sheet-en.png, counting-sheet-nl.png and
# counting-report-view.png at 1280 x 860 (scripts/screenshots.sh).
if(TALLYWISE_GUI)
  add_executable(counting_screenshot ${CMAKE_CURRENT_LIST_DIR}/counting_screenshot.cpp)
  target_link_libraries(counting_screenshot PRIVATE tw_app tw_counting tw_data tw_dataset tw_devices tw_platform tw_shell
                        tw_visual tw_base Qt6::Widgets)
  target_link_libraries(counting_screenshot PRIVATE Qt6::Test)
  target_include_directories(counting_screenshot PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_dependencies(counting_screenshot tw_translations)
endif()
