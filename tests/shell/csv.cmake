# Quoting of CSV cells.
tw_test(csv_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/csv_test.cpp LIBS tw_shell SANITIZE)
