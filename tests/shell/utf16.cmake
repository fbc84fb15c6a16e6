# UTF-16BE bytes to UTF-8.
tw_test(utf16_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/utf16_test.cpp LIBS tw_shell SANITIZE)
