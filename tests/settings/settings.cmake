# The settings rules without Qt: rounding, filters, texts, password, saving the tables, and
# programming and reading the scale against the simulator.
tw_test(settings_rules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rules_test.cpp
        LIBS tw_settings tw_data tw_dataset tw_shell tw_platform tw_base SANITIZE)
tw_test(settings_scale_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scale_test.cpp
        LIBS tw_settings tw_data tw_dataset tw_devices tw_platform tw_base SANITIZE)
target_include_directories(settings_rules_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
target_include_directories(settings_scale_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
