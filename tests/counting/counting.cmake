# The cash sheet without widgets: lines, order, layout, edits, totals, values, texts, recovery file.
tw_test(counting_sheet_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sheet_test.cpp ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/entries_test.cpp
        LIBS tw_counting tw_data tw_dataset tw_devices SANITIZE)
tw_test(counting_recovery_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/recovery_test.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/ForkedChild.cpp LIBS tw_counting tw_crypto tw_data tw_dataset tw_devices SANITIZE)
foreach(t counting_sheet_test counting_recovery_test)
  target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
endforeach()
# Finalising on real database files of the embedded engine.
tw_test(counting_finalize_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/finalize_test.cpp
        LIBS tw_counting tw_data tw_dataset tw_devices tw_platform TIMEOUT 600)
target_include_directories(counting_finalize_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}
                           ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/tests/data)
