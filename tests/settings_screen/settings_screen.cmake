# The settings screen and its dialogs on the offscreen platform, with the simulated scale.
tw_test(settings_screen_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_screen_test.cpp
        LIBS tw_app tw_settings tw_data tw_dataset tw_devices tw_history tw_locales tw_noxsystem tw_platform tw_shell tw_visual tw_base
             tw_test_simulated_kestrel Qt6::Test)
set_target_properties(settings_screen_test PROPERTIES AUTOMOC ON)
target_include_directories(settings_screen_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app ${PROJECT_SOURCE_DIR}/tests/settings
                           ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/src/app/settings
                           ${CMAKE_BINARY_DIR}/src/app/settings/tw_app_settings_autogen/include)
# A shop's round trip: settings edited and saved, the program restarted from its files, the scale
# programmed, and its next counting on the cash sheet (embedded database in a temporary folder).
tw_test(shop_round_trip_test GUI TIMEOUT 600 SOURCES ${CMAKE_CURRENT_LIST_DIR}/shop_round_trip_test.cpp
        LIBS tw_app tw_settings tw_counting tw_data tw_history tw_dataset tw_devices tw_noxsystem tw_platform tw_shell tw_visual tw_base
             tw_test_simulated_kestrel Qt6::Test)
if(TARGET shop_round_trip_test)
  target_include_directories(shop_round_trip_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/app ${PROJECT_SOURCE_DIR}/tests/settings
                             ${CMAKE_BINARY_DIR}/src/app/settings/tw_app_settings_autogen/include)
endif()
