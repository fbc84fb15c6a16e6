# Text in every script: shaping, bidi, fallback faces and embedded font subsets, and counting
# reports in many scripts checked with qpdf, poppler, hb-shape and our renderer.
tw_test(scripts_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripts_test.cpp
  LIBS tw_pdfrender tw_pdf tw_data tw_dataset tw_platform
  GUI TIMEOUT 600)
add_dependencies(scripts_test tw_pdfdata)
