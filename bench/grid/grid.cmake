# The list grid against Qt's item model with a sort proxy (a control of the visual library).
if(TARGET tw_visual)
  tw_bench(grid_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_bench.cpp LIBS tw_visual tw_dataset tw_platform Qt6::Widgets)
  set_target_properties(grid_bench PROPERTIES AUTOMOC ON)
endif()
