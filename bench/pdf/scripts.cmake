# Counting reports in many scripts (shaping, fallback faces, font subsets) beside a plain one.
tw_bench(scripts_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripts_bench.cpp LIBS tw_data tw_dataset tw_pdf tw_platform)
