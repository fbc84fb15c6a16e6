# The history screen on the offscreen platform over a real embedded database.
tw_test(history_screen_test GUI TIMEOUT 600 SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_screen_test.cpp
        LIBS tw_app tw_data tw_dataset tw_history tw_platform tw_shell tw_visual Qt6::Test)
if(TARGET history_screen_test)
  add_dependencies(history_screen_test tw_translations)
endif()
# Two tills on one Firebird server of its own on loopback (skipped when the server is not installed):
# the screen in the test program, tallywise-cli as the other till.
tw_test(history_server_test GUI TIMEOUT 600 SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_server_test.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/ChildProcess.cpp ${PROJECT_SOURCE_DIR}/tests/support/FirebirdServer.cpp
        LIBS tw_app tw_data tw_dataset tw_history tw_platform tw_shell tw_visual Qt6::Test)
if(TARGET history_server_test)
  target_compile_definitions(history_server_test PRIVATE TW_CLI_PATH="$<TARGET_FILE:tallywise-cli>")
  add_dependencies(history_server_test tw_translations tallywise-cli)
endif()
# Not a test: renders docs/screenshots/history.png and users.png from demo data,
#     screens_screenshot bin/tallywise.lang history.png users.png
if(TALLYWISE_GUI)
  add_executable(screens_screenshot ${CMAKE_CURRENT_LIST_DIR}/screens_screenshot.cpp)
  target_link_libraries(screens_screenshot PRIVATE tw_app tw_data tw_dataset tw_history tw_shell tw_visual Qt6::Widgets)
  target_compile_definitions(screens_screenshot PRIVATE TW_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(screens_screenshot PRIVATE Qt6::Test)
  target_include_directories(screens_screenshot PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_dependencies(screens_screenshot tw_translations)
endif()
