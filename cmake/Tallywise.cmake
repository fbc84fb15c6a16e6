# Build conventions shared by every folder.

add_compile_options(-Wall -Wextra)
if(TALLYWISE_WERROR)
  add_compile_options(-Werror)
endif()
if(TALLYWISE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz harfbuzz-subset)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(OPENJPEG REQUIRED IMPORTED_TARGET libopenjp2)
pkg_check_modules(JBIG2DEC REQUIRED IMPORTED_TARGET jbig2dec)
# Debian's firebird-dev ships no pkg-config file: find the client library and header directly.
find_library(FBCLIENT_LIBRARY NAMES fbclient REQUIRED)
find_path(FBCLIENT_INCLUDE_DIR NAMES ibase.h firebird/Interface.h REQUIRED)
if(NOT TARGET Firebird::fbclient)
  add_library(Firebird::fbclient UNKNOWN IMPORTED)
  set_target_properties(Firebird::fbclient PROPERTIES
    IMPORTED_LOCATION ${FBCLIENT_LIBRARY} INTERFACE_INCLUDE_DIRECTORIES ${FBCLIENT_INCLUDE_DIR})
endif()
if(TALLYWISE_GUI)
  find_package(Qt6 6.2 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Test)
  # moc before Qt 6.5.3 stops at libstdc++'s C++20 headers; see cmake/MocCompat.h.
  set(CMAKE_AUTOMOC_MOC_OPTIONS --include ${CMAKE_CURRENT_LIST_DIR}/MocCompat.h)
elseif(TALLYWISE_FUZZ)
  # The page renderer's fuzz targets draw with Qt Gui; nothing else of the GUI is built.
  find_package(Qt6 6.2 REQUIRED COMPONENTS Core Gui)
endif()
if(TALLYWISE_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(TALLYWISE_BENCH)
  find_package(benchmark REQUIRED)
endif()

# tw_library(NAME SOURCES file... [PUBLIC dep...] [PRIVATE dep...] [QT])
# One static library of the files named (no globs: a new file is added here on purpose). Its headers
# are reached from src/ as "<folder>/<File>.h" through an include root of its own, so a file can
# only include the headers of libraries it links: a missing dependency fails to build. PUBLIC deps
# are those the library's own headers include. QT: moc and uic run on it.
# tw_include_root(NAME OUT): makes <build>/include/NAME/<folder> a link to the calling src/<folder>
# and returns <build>/include/NAME, the include root that reaches this folder's headers only.
function(tw_include_root name out)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

function(tw_library name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  tw_include_root(${name} root)
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
  endif()
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  endif()
endfunction()

# All tests that also run in the sanitizer build hang off this target.
if(TALLYWISE_TESTS AND NOT TARGET tw_sanitize_tests)
  add_custom_target(tw_sanitize_tests)
endif()

# tw_test(NAME SOURCES file... LIBS lib... [SANITIZE] [GUI])
# One GoogleTest program; its cases are registered with CTest one by one.
# SANITIZE: the program is also run in the AddressSanitizer/UBSan build (tests/ label "sanitize").
# GUI: needs Qt Widgets; runs with the offscreen platform (label "gui" unless also SANITIZE).
function(tw_test name)
  cmake_parse_arguments(ARG "SANITIZE;GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(ARG_GUI AND NOT TALLYWISE_GUI)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TW_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TW_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    TW_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  if(ARG_SANITIZE)
    add_dependencies(tw_sanitize_tests ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # gtest_discover_tests hands the properties on as one flat list, so every value must be a single
  # item: one environment entry and at most one label ("sanitize" wins over "gui"); an empty LABELS
  # value would swallow the next property name.
  set(properties TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  if(ARG_SANITIZE)
    list(APPEND properties LABELS sanitize)
  elseif(ARG_GUI)
    list(APPEND properties LABELS gui)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
