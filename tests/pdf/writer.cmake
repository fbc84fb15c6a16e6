# PDF writing side: object model, filters, crypto, writer, printer, canvas, fonts and images.
tw_test(writer_objects_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_objects_test.cpp LIBS tw_pdf tw_base tw_crypto tw_platform SANITIZE)
tw_test(writer_save_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_save_test.cpp LIBS tw_pdf tw_base SANITIZE)
tw_test(writer_canvas_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_canvas_test.cpp LIBS tw_pdf tw_base SANITIZE)
tw_test(writer_trie_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_trie_test.cpp LIBS tw_pdf tw_base SANITIZE)
add_dependencies(writer_trie_test tw_pdfdata)
