# Owned item lists and CRC-32.
tw_test(lists_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lists_test.cpp LIBS tw_shell SANITIZE)
