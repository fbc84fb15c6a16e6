# The users screen, its dialog and prompts on the offscreen platform over a real embedded database.
tw_test(users_screen_test GUI TIMEOUT 600 SOURCES ${CMAKE_CURRENT_LIST_DIR}/users_screen_test.cpp
        LIBS tw_app tw_data tw_dataset tw_history tw_platform tw_shell tw_visual Qt6::Test)
