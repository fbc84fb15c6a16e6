# Translations, settings and SHA-1 (no Qt).
tw_test(sha1_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sha1_test.cpp LIBS tw_crypto SANITIZE)
tw_test(translations_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/translations_test.cpp LIBS tw_shell SANITIZE)
tw_test(settings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp LIBS tw_shell tw_platform SANITIZE)
foreach(t sha1_test translations_test settings_test)
  target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endforeach()
