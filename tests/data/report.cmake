# The counting report: layout and CSV with fixed metrics, logo files, and real reports of stored
# countings checked with qpdf and poppler.
tw_test(data_report_counting_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_counting_test.cpp
  LIBS tw_data tw_dataset tw_pdf tw_platform JPEG::JPEG ZLIB::ZLIB
  TIMEOUT 600)
target_include_directories(data_report_counting_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/pdf)
