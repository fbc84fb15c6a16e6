# In-memory dataset, indexes and stream format; all run under the sanitizers too.
tw_test(dataset_core_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dataset_core_test.cpp LIBS tw_dataset tw_base SANITIZE)
tw_test(dataset_index_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dataset_index_test.cpp LIBS tw_dataset tw_base SANITIZE)
tw_test(dataset_stream_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dataset_stream_test.cpp LIBS tw_dataset tw_base tw_crypto SANITIZE)
tw_test(dataset_csv_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dataset_csv_test.cpp LIBS tw_dataset SANITIZE)
