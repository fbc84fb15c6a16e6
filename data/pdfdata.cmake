# The PDFDATA tables (glyph names to Unicode, widths of the standard PDF fonts) as serialised search
# tries, built from the readable sources in data/pdfdata/ and placed in a "pdfdata" folder beside
# the programs.
set(pdfdata_tables GLYPHS HELVETICA HELVETICABOLD HELVETICAOBLIQUE HELVETICABOLDOBLIQUE
    TIMESROMAN TIMESBOLD TIMESITALIC TIMESBOLDITALIC SYMBOL ZAPFDINGBATS)
add_executable(pdfdatagen ${CMAKE_CURRENT_SOURCE_DIR}/pdfdata/pdfdatagen.cpp)
target_link_libraries(pdfdatagen PRIVATE tw_pdf ZLIB::ZLIB)
set_target_properties(pdfdatagen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(pdfdata_outputs "")
set(pdfdata_sources ${CMAKE_CURRENT_SOURCE_DIR}/pdfdata/glyphlist.txt)
foreach(table IN LISTS pdfdata_tables)
  list(APPEND pdfdata_outputs ${TALLYWISE_DATA_OUT}/pdfdata/${table})
  if(NOT table STREQUAL "GLYPHS")
    list(APPEND pdfdata_sources ${CMAKE_CURRENT_SOURCE_DIR}/pdfdata/${table}.txt)
  endif()
endforeach()
add_custom_command(
  OUTPUT ${pdfdata_outputs}
  COMMAND pdfdatagen ${TALLYWISE_DATA_OUT}/pdfdata ${CMAKE_CURRENT_SOURCE_DIR}/pdfdata ${pdfdata_tables}
  DEPENDS pdfdatagen ${pdfdata_sources}
  COMMENT "Building the PDFDATA tables")
add_custom_target(tw_pdfdata ALL DEPENDS ${pdfdata_outputs})
install(DIRECTORY ${TALLYWISE_DATA_OUT}/pdfdata DESTINATION share/tallywise)
