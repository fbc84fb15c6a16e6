# Writing a 100-page text-and-table PDF: TPDFPrinter against Qt's QPdfWriter, in process
# (writer_bench) and as the two whole processes scripts/bench.sh compares (no Google Benchmark).
add_executable(pages_tallywise ${CMAKE_CURRENT_LIST_DIR}/pages_tallywise.cpp)
target_link_libraries(pages_tallywise PRIVATE tw_pdf tw_platform)
if(TALLYWISE_GUI)
  tw_bench(writer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_bench.cpp LIBS tw_pdf Qt6::Gui)
  add_executable(pages_qpdfwriter ${CMAKE_CURRENT_LIST_DIR}/pages_qpdfwriter.cpp)
  target_link_libraries(pages_qpdfwriter PRIVATE Qt6::Gui)
endif()
