# Artwork: the button icon strip, the activity strip and the application icon, placed beside the
# programs (the image-list service loads strips from the program folder) and installed with them.
set(tw_image_files IMAGES80.png PROGRESS.png tallywise.png)
set(tw_image_outputs "")
foreach(image IN LISTS tw_image_files)
  add_custom_command(
    OUTPUT ${TALLYWISE_DATA_OUT}/${image}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/images/${image} ${TALLYWISE_DATA_OUT}/${image}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/images/${image})
  list(APPEND tw_image_outputs ${TALLYWISE_DATA_OUT}/${image})
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/images/${image} DESTINATION share/tallywise)
endforeach()
add_custom_target(tw_images ALL DEPENDS ${tw_image_outputs})

# The generator of the PNGs above; built only on request (the PNGs are committed).
if(TALLYWISE_GUI)
  add_executable(make_artwork EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/artwork/make_artwork.cpp)
  target_link_libraries(make_artwork PRIVATE Qt6::Gui)
endif()
