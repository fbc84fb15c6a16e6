# The link system: control IDs, services, links and listeners, broadcasts (no Qt).
tw_test(noxsystem_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/noxsystem_test.cpp LIBS tw_noxsystem tw_base SANITIZE)
