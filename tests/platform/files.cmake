# Files and descriptors: the descriptor owner, the atomic file write, the program's folder.
tw_test(platform_files_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/SystemHelpers.cpp LIBS tw_platform SANITIZE)
