# Accessibility of the main window's pieces (offscreen), and the check over the AT-SPI bus.
if(TARGET tw_app)
  tw_test(accessibility_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/accessibility_test.cpp LIBS tw_app tw_shell Qt6::Test)
  if(TARGET accessibility_test)
    set_target_properties(accessibility_test PROPERTIES AUTOMOC ON)
  endif()
endif()

# The program seen over the AT-SPI bus (Xvfb + D-Bus + pyatspi from the system's Python). The
# script exits 77, counted as skipped, when one of them is missing.
if(TARGET tallywise AND TARGET accessibility_test)
  find_program(TW_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(TW_SYSTEM_PYTHON3)
    add_test(NAME accessibility_atspi
             COMMAND ${TW_SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/atspi_check.py $<TARGET_FILE:tallywise>)
    set_tests_properties(accessibility_atspi PROPERTIES LABELS gui SKIP_RETURN_CODE 77 TIMEOUT 180)
    # The grids as the X server shows them (what offscreen rendering cannot see).
    if(TARGET tallywise-cli)
      add_test(NAME xserver_grids
               COMMAND ${TW_SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/xserver_grids_check.py
                       $<TARGET_FILE:tallywise> $<TARGET_FILE:tallywise-cli>)
      set_tests_properties(xserver_grids PROPERTIES LABELS gui SKIP_RETURN_CODE 77 TIMEOUT 180)
    endif()
  endif()
  foreach(needed tallywise tw_translations tw_images tw_datasets)
    if(TARGET ${needed})
      add_dependencies(accessibility_test ${needed})
    endif()
  endforeach()
endif()
