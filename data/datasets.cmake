# The three reference dataset files, built from the readable sources in data/datasets/ by our own
# tool, placed beside the programs and installed with them. "Official.dat" is enciphered under
# "quern", a key of the stored file format (changing it makes the file unreadable).
add_executable(datasetbuild ${CMAKE_CURRENT_SOURCE_DIR}/tools/datasetbuild.cpp)
target_link_libraries(datasetbuild PRIVATE tw_dataset)
set_target_properties(datasetbuild PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(tw_dataset_outputs "")
foreach(entry IN ITEMS "Denominations|" "Currencies|" "Official|quern")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 stem)
  list(LENGTH parts count)
  set(key "")
  if(count GREATER 1)
    list(GET parts 1 key)
  endif()
  add_custom_command(
    OUTPUT ${TALLYWISE_DATA_OUT}/${stem}.dat
    COMMAND datasetbuild ${CMAKE_CURRENT_SOURCE_DIR}/datasets/${stem}.csv ${TALLYWISE_DATA_OUT}/${stem}.dat ${key}
    DEPENDS datasetbuild ${CMAKE_CURRENT_SOURCE_DIR}/datasets/${stem}.csv
    COMMENT "Building dataset ${stem}.dat")
  list(APPEND tw_dataset_outputs ${TALLYWISE_DATA_OUT}/${stem}.dat)
  install(FILES ${TALLYWISE_DATA_OUT}/${stem}.dat DESTINATION share/tallywise)
endforeach()
add_custom_target(tw_datasets ALL DEPENDS ${tw_dataset_outputs})
