# Crash and concurrency proofs for stored data: tills killed in the middle of their writes, and
# eight tills with a history reader on one Firebird server.

# One till as a process of its own, for the soak test and bench/hardening.
add_executable(hardening_worker ${CMAKE_CURRENT_LIST_DIR}/hardening_worker.cpp)
target_link_libraries(hardening_worker PRIVATE tw_counting tw_data tw_dataset tw_devices tw_platform)
target_include_directories(hardening_worker PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/counting)

# Children finalising on an embedded database file, or writing settings and dataset files, are
# SIGKILLed at random moments (TALLYWISE_HARDENING_LONG=1: 200 kills of each kind).
tw_test(hardening_kill_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/kill_test.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/ForkedChild.cpp
        LIBS tw_counting tw_data tw_dataset tw_devices tw_platform TIMEOUT 900)
target_include_directories(hardening_kill_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/support
                           ${PROJECT_SOURCE_DIR}/tests/counting ${PROJECT_SOURCE_DIR}/tests/data)

# Eight tills and a history reader on a Firebird server of its own on loopback (skipped when the
# server is not installed).
tw_test(hardening_soak_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/soak_test.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/ChildProcess.cpp ${PROJECT_SOURCE_DIR}/tests/support/FirebirdServer.cpp
        LIBS tw_counting tw_data tw_dataset tw_devices tw_platform TIMEOUT 300)
target_include_directories(hardening_soak_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/counting)
target_compile_definitions(hardening_soak_test PRIVATE TW_HARDENING_WORKER="$<TARGET_FILE:hardening_worker>")
add_dependencies(hardening_soak_test hardening_worker)

# Embedded writers through tallywise-cli SIGKILLed at random while a second database of the same
# user and a fresh `db init` go on beside them: every database must keep answering, with every
# counting whole and IDs unique (a longer run: scripts/kill-test.sh 200 8).
if(TARGET tallywise-cli)
  find_program(TW_BASH bash PATHS /bin /usr/bin NO_DEFAULT_PATH)
  if(TW_BASH)
    add_test(NAME hardening_cli_kill
             COMMAND ${CMAKE_COMMAND} -E env KILLTEST_MAX_MS=1500 KILLTEST_PER_WRITER=4
                     ${TW_BASH} ${PROJECT_SOURCE_DIR}/scripts/kill-test.sh 6 6 $<TARGET_FILE:tallywise-cli>)
    set_tests_properties(hardening_cli_kill PROPERTIES TIMEOUT 1200)
  endif()
endif()
