# In-memory dataset against the standard containers.
tw_bench(dataset_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/dataset_bench.cpp LIBS tw_dataset)
