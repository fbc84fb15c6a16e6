# The layout rules of the checkout (operating-system headers, list ownership, CMake globs, paths
# outside the checkout), checked on samples and then on the source tree itself.
tw_test(structure_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/structure_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/StructureRules.cpp)
