# The settings screen and its dialogs on the offscreen platform, with the simulated scale.
tw_test(settings_screen_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_screen_test.cpp
        LIBS tw_app tw_settings tw_data tw_dataset tw_devices tw_locales tw_noxsystem tw_platform tw_shell tw_visual tw_base Qt6::Test)
set_target_properties(settings_screen_test PROPERTIES AUTOMOC ON)
target_include_directories(settings_screen_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app ${PROJECT_SOURCE_DIR}/tests/settings
                           ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/src/app/settings
                           ${CMAKE_BINARY_DIR}/src/app/tw_app_autogen/include)
