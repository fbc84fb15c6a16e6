# The ending signals handed to the UI thread through a descriptor.
tw_test(platform_terminationsignals_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminationsignals_test.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/SystemHelpers.cpp LIBS tw_platform SANITIZE)
