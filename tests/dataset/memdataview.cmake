# Dataset views: columns, formatting, editing, states, filter (no Qt; also under the sanitizers).
tw_test(memdataview_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/memdataview_test.cpp LIBS tw_dataset tw_platform tw_base SANITIZE)
