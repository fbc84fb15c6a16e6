# Reading side of the PDF engine: decoding filters, reader, renderer.
tw_test(filter_decoders_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_decoders_test.cpp LIBS tw_pdf SANITIZE)
tw_test(filter_table_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_table_test.cpp LIBS tw_pdf SANITIZE)
tw_test(reader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_test.cpp LIBS tw_pdf SANITIZE)
tw_test(render_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_test.cpp LIBS tw_pdfrender GUI)
tw_test(render_corpus_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_corpus_test.cpp LIBS tw_pdfrender GUI TIMEOUT 600)
tw_test(reader_damage_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_damage_test.cpp LIBS tw_pdf SANITIZE TIMEOUT 300)
tw_test(render_damage_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_damage_test.cpp LIBS tw_pdfrender GUI SANITIZE TIMEOUT 300)
tw_test(render_nodata_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_nodata_test.cpp LIBS tw_pdfrender GUI)
# The renderer reads the standard font metrics and glyph names from the bundled PDFDATA tables.
add_dependencies(render_test tw_pdfdata)
add_dependencies(render_corpus_test tw_pdfdata)
add_dependencies(render_damage_test tw_pdfdata)
