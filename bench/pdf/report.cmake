# Building one counting report (layout, typesetting and the PDF through the virtual printer).
tw_bench(report_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_bench.cpp LIBS tw_data tw_dataset tw_platform)
