# The report model, typesetter and flow layout (measured with fixed test metrics and drawn on a
# recording device), and the report drawn through the real PDF printer.
tw_test(report_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_model_test.cpp
  LIBS tw_pdf)
