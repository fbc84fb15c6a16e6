# ICU locale formatting and collation.
tw_test(localeformat_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/localeformat_test.cpp LIBS tw_platform)
