# Scale communication: HID device list, Kestrel driver against the scale simulator, serial port and
# Osprey capture on pseudo-terminals, fake sysfs trees for enumeration.
set(tw_test_support ${PROJECT_SOURCE_DIR}/tests/support)
tw_test(devices_hid_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hid_test.cpp ${CMAKE_CURRENT_LIST_DIR}/FakeSysfs.cpp
        ${tw_test_support}/SystemHelpers.cpp LIBS tw_devices tw_platform tw_base SANITIZE)
tw_test(devices_kestrel_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/kestrel_test.cpp LIBS tw_devices tw_platform tw_base SANITIZE)
tw_test(devices_serial_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_test.cpp ${CMAKE_CURRENT_LIST_DIR}/FakeSysfs.cpp
        ${tw_test_support}/SystemHelpers.cpp
        LIBS tw_devices tw_platform tw_base SANITIZE)
tw_test(devices_osprey_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/osprey_test.cpp ${CMAKE_CURRENT_LIST_DIR}/FakeSysfs.cpp
        LIBS tw_devices tw_platform tw_base SANITIZE)
foreach(t devices_hid_test devices_serial_test devices_osprey_test)
  target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endforeach()
