# Writing a 100-page text-and-table PDF: TPDFPrinter against Qt's QPdfWriter.
if(TALLYWISE_GUI)
  tw_bench(writer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_bench.cpp LIBS tw_pdf Qt6::Gui)
endif()
