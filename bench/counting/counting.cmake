# The cash sheet: building and laying out a full 63-item sheet, and one Finalize on the embedded engine.
tw_bench(bench_counting SOURCES ${CMAKE_CURRENT_LIST_DIR}/counting_bench.cpp
         LIBS tw_counting tw_data tw_dataset tw_devices)
target_include_directories(bench_counting PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
