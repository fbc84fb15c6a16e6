# The report model, typesetter and flow layout (with the counting report's page layout), measured
# with fixed test metrics and drawn on a recording device. (Reports through the real fonts and PDF
# printer: tests/data/report.cmake.)
tw_test(report_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_model_test.cpp
  LIBS tw_pdf tw_data tw_base
  SANITIZE)
