# Page rendering at 150 dpi beside poppler's pdftoppm.
if(TARGET tw_pdfrender)
  tw_bench(reader_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_bench.cpp LIBS tw_pdfrender)
endif()
