# Translation lookups and SHA-1.
tw_bench(shell_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_bench.cpp LIBS tw_shell tw_crypto)
