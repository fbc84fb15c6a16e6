# The user's configuration, data, state and cache folders (XDG variables, HOME, password database).
tw_test(platform_userfolders_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/userfolders_test.cpp LIBS tw_platform SANITIZE)
