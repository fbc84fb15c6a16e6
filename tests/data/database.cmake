# The database module and the Firebird client wrapper on real files of the embedded engine.
tw_test(data_database_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/database_test.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/SystemHelpers.cpp LIBS tw_base tw_data tw_dataset tw_platform tw_shell TIMEOUT 600)
target_include_directories(data_database_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
tw_test(data_datasets_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/datasets_test.cpp LIBS tw_data tw_dataset SANITIZE)
tw_test(data_datasets_service_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/datasets_service_test.cpp LIBS tw_base tw_data)
foreach(t data_datasets_test data_datasets_service_test)
  target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  add_dependencies(${t} tw_datasets)
endforeach()
# Starts its own Firebird server on a free loopback port (skipped when the server is not installed).
tw_test(data_database_server_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/database_server_test.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/ChildProcess.cpp ${PROJECT_SOURCE_DIR}/tests/support/FirebirdServer.cpp
        LIBS tw_data tw_dataset TIMEOUT 300)
target_include_directories(data_database_server_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
# Texts against the column limits (characters in new databases, bytes in earlier ones) and files
# that may not be created.
tw_test(data_database_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/database_text_test.cpp LIBS tw_data tw_dataset TIMEOUT 300)
target_include_directories(data_database_text_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
