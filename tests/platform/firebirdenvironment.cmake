# The embedded engine's environment: robust process-shared mutexes and one lock folder per file.
tw_test(platform_firebirdenvironment_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/firebirdenvironment_test.cpp
        LIBS tw_platform TIMEOUT 120)
target_include_directories(platform_firebirdenvironment_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
