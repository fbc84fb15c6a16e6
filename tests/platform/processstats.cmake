# Measuring a child process (the benchmarks' timer).
tw_test(platform_processstats_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/processstats_test.cpp LIBS tw_platform SANITIZE)
