# The database module on the embedded engine: AddCounting throughput and reading many countings.
tw_bench(bench_database SOURCES ${CMAKE_CURRENT_LIST_DIR}/database_bench.cpp LIBS tw_data tw_dataset tw_platform)
