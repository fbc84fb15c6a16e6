# Translation lookups, SHA-1 and building the locale list.
tw_bench(shell_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_bench.cpp LIBS tw_shell tw_crypto tw_locales)
