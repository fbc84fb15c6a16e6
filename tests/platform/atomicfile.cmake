# The atomic write against links, devices and FIFOs, kept permissions, and all-or-none sets of files.
tw_test(platform_atomicfile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/atomicfile_test.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/SystemHelpers.cpp ${PROJECT_SOURCE_DIR}/tests/support/DeviceNodes.cpp
        LIBS tw_platform SANITIZE)
