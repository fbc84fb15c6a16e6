# Kestrel driver: a full 63-item counting read over the simulated HID transport.
tw_bench(devices_kestrel_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/kestrel_bench.cpp LIBS tw_devices)
