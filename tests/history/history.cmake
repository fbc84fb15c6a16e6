# The history and users rules without Qt: periods, employee texts, filter, file names, CSV export,
# the user dialog's checks (also under the sanitizers).
tw_test(history_rules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_rules_test.cpp
        LIBS tw_history tw_data tw_dataset tw_platform SANITIZE)
