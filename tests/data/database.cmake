# The database module and the Firebird client wrapper on real files of the embedded engine.
tw_test(data_database_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/database_test.cpp LIBS tw_data TIMEOUT 600)
target_include_directories(data_database_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
