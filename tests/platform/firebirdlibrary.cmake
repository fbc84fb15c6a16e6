# The Firebird client library, loaded on first use.
tw_test(platform_firebirdlibrary_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/firebirdlibrary_test.cpp LIBS tw_platform)
