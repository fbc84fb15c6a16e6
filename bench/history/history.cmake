# The history screen over 100,000 stored countings beside the work it cannot avoid: opening against
# GetCountings, a filter change against ForEach plus repaint, a report against build plus render.
if(TARGET tw_app)
  tw_bench(history_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_bench.cpp
    LIBS tw_app tw_data tw_dataset tw_history tw_pdf tw_pdfrender tw_platform tw_shell tw_visual Qt6::Widgets)
endif()
