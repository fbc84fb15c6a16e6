# The PNG decoder: pngsuite against libpng (used only here), hand-made faulty files, random damage.
if(NOT TARGET PkgConfig::LIBPNG)
  pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
endif()
tw_test(png_decoder_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_decoder_test.cpp ${CMAKE_CURRENT_LIST_DIR}/PngTestFiles.cpp
  LIBS tw_png tw_base PkgConfig::LIBPNG ZLIB::ZLIB
  SANITIZE)
tw_test(png_writer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_writer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/PngTestFiles.cpp
  LIBS tw_png tw_base PkgConfig::LIBPNG ZLIB::ZLIB
  SANITIZE)
