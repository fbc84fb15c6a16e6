# Page rendering at 150 dpi beside poppler's pdftoppm: whole processes against each other, and the
# viewer's in-process render.
if(TARGET tw_pdfrender)
  tw_bench(reader_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_bench.cpp ${PROJECT_SOURCE_DIR}/tests/support/ChildProcess.cpp
    LIBS tw_pdfrender)
  target_compile_definitions(reader_bench PRIVATE TW_CLI_PATH="$<TARGET_FILE:tallywise-cli>")
  add_dependencies(reader_bench tallywise-cli tw_pdfdata)
endif()
