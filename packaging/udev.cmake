# udev rule that lets the logged-in user open the Kestrel scale's hidraw device.
# CMAKE_INSTALL_PREFIX /usr installs to /usr/lib/udev/rules.d; other prefixes keep it under the prefix
# (copy it to /etc/udev/rules.d and run "udevadm control --reload" then).
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/70-tallywise-kestrel.rules DESTINATION lib/udev/rules.d)
