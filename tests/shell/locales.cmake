# The locale list over ICU.
tw_test(shell_locales_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/locales_test.cpp LIBS tw_locales tw_platform SANITIZE)
