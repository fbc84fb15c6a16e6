# Countings per second of whole till processes: eight tills and a history reader on one Firebird
# server on loopback, one till on the server, one till on the embedded engine. The till processes
# are tests/hardening's hardening_worker, so this needs the tests built (TALLYWISE_TESTS).
if(TARGET hardening_worker)
  tw_bench(hardening_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/hardening_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/ChildProcess.cpp ${PROJECT_SOURCE_DIR}/tests/support/FirebirdServer.cpp
    LIBS tw_data tw_dataset tw_platform)
  target_compile_definitions(hardening_bench PRIVATE TW_HARDENING_WORKER="$<TARGET_FILE:hardening_worker>")
  add_dependencies(hardening_bench hardening_worker)
endif()
