# Platform layers of the scale communication: tones, the UI dispatcher and its synchronised calls.
tw_test(platform_devices_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/devices_platform_test.cpp LIBS tw_platform SANITIZE)
# The serial receive thread's wake event and tty wait, on a pseudo-terminal.
tw_test(platform_serialtty_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/serialtty_test.cpp
        LIBS tw_platform SANITIZE)
