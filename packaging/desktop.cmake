# Desktop menu entry, AppStream metadata and the application icon in the hicolor theme: the bitmaps
# come from data/artwork/make_artwork.cpp, the scalable one is a hand-drawn SVG of the same mark.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tallywise.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Software centres show screenshots only from the web, so the metadata names them by URL: the
# folder where docs/screenshots is published.
set(TALLYWISE_SCREENSHOT_URL "https://tallywise.example.org/screenshots" CACHE STRING
    "Web folder holding the published copies of docs/screenshots, named in the AppStream metadata")
if(NOT TALLYWISE_SCREENSHOT_URL MATCHES "^https://[^/]+")
  message(FATAL_ERROR "TALLYWISE_SCREENSHOT_URL must be an https:// address, not \"${TALLYWISE_SCREENSHOT_URL}\"")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/org.tallywise.Tallywise.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/org.tallywise.Tallywise.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/org.tallywise.Tallywise.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 48 128)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/icons/tallywise-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tallywise.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/data/images/tallywise.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/icons/tallywise.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
