# Desktop menu entry and the application icon in the hicolor theme.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tallywise.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/images/tallywise.png
        DESTINATION share/icons/hicolor/256x256/apps)
