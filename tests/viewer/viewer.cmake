# The PDF viewer: page-cache compression (plain C++, also under the sanitizers), the viewer widgets,
# printing and the viewer's CLI command.
tw_test(pagecache_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pagecache_test.cpp LIBS tw_pagecache SANITIZE)
if(TARGET tw_app)
  tw_test(pdfviewer_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/pdfviewer_test.cpp LIBS tw_app tw_pdf tw_pdfrender tw_pdfprint tw_pagecache Qt6::Test Qt6::PrintSupport)
  set_target_properties(pdfviewer_test PROPERTIES AUTOMOC ON)
  add_dependencies(pdfviewer_test tw_translations tw_pdfdata)
  tw_test(pdfprint_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/pdfprint_test.cpp LIBS tw_pdf tw_pdfrender tw_pdfprint Qt6::PrintSupport)
  add_dependencies(pdfprint_test tw_pdfdata)
  if(TARGET tallywise-cli)
    add_dependencies(pdfprint_test tallywise-cli)
  endif()
endif()
