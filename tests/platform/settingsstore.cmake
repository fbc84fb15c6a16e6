# The settings store that stands in for the registry (no Qt).
tw_test(settingsstore_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/settingsstore_test.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/SystemHelpers.cpp LIBS tw_platform SANITIZE)
