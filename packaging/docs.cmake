# Manual pages, bash completion and the package's documentation files (copyright, changelog).
# Manual pages and the changelog are installed gzip-compressed without a time stamp (-n), so the
# same sources give the same package bytes. The documentation folder is named after the Debian
# package (share/doc/tallywise), not after the CMake project.
find_program(TALLYWISE_GZIP gzip REQUIRED)

set(tw_doc_outputs "")
# tw_gzip(<source> <output>) compresses source into output at build time.
function(tw_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${TALLYWISE_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  set(tw_doc_outputs ${tw_doc_outputs} ${output} PARENT_SCOPE)
endfunction()

foreach(page tallywise tallywise-cli)
  tw_gzip(${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.1 ${CMAKE_CURRENT_BINARY_DIR}/${page}.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
tw_gzip(${CMAKE_CURRENT_BINARY_DIR}/changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallywise)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallywise)
add_custom_target(tw_docs ALL DEPENDS ${tw_doc_outputs})

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/completion/tallywise-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
