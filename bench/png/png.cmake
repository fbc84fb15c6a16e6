# Our PNG decoder beside libpng on the same files (libpng is used only here and in the tests).
if(NOT TARGET PkgConfig::LIBPNG)
  pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
endif()
tw_bench(png_decode_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_decode_bench.cpp ${CMAKE_SOURCE_DIR}/tests/png/PngTestFiles.cpp
  LIBS tw_png PkgConfig::LIBPNG ZLIB::ZLIB)
target_include_directories(png_decode_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/png)
# The whole-process peer of `tallywise-cli png decode` for scripts/bench.sh (no Google Benchmark).
add_executable(png_libpng ${CMAKE_CURRENT_LIST_DIR}/png_libpng.cpp)
target_link_libraries(png_libpng PRIVATE PkgConfig::LIBPNG)
