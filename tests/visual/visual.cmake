# Qt base classes of forms and frames, designed texts, update lock (GUI, offscreen).
tw_test(visual_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/visual_test.cpp ${CMAKE_CURRENT_LIST_DIR}/TfrmDesignedSample.ui
        LIBS tw_visual tw_shell tw_platform Qt6::Widgets GUI)
if(TARGET visual_test)
  set_target_properties(visual_test PROPERTIES AUTOMOC ON AUTOUIC ON)
endif()
