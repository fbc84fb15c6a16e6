# The zlib stream: whole, truncated, corrupt, capped and empty streams, in one piece and fed piecewise.
tw_test(zlib_stream_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/zlib_stream_test.cpp LIBS tw_compress ZLIB::ZLIB SANITIZE)
