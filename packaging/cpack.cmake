# The Debian package (scripts/package.sh): built from the install rules with prefix /usr.
# Library dependencies come from the programs themselves (dpkg-shlibdeps); what is loaded at run
# time without being linked is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallywise)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tallywise developers")
set(CPACK_PACKAGE_CONTACT "${TALLYWISE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion program of Kestrel and Osprey money-counting scales")
set(CPACK_PACKAGE_DESCRIPTION
    "A cashier puts coins, notes, rolls, bags and clips on a Kestrel or Osprey\n\
scale; the scale counts them by weight and hands the counting to Tallywise,\n\
which shows it as a cash sheet, stores it in a Firebird database (embedded,\n\
or a shared server) and produces its report as PDF and CSV.\n\
\n\
The package holds the desktop program, the headless tallywise-cli and the\n\
udev rule that lets the logged-in user open a Kestrel scale without root\n\
rights.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libfbclient2: the Firebird client, loaded when a database is first used (so dpkg-shlibdeps cannot
# see it); firebird3.0-server-core: the embedded engine plugin (libEngine12.so) that libfbclient loads
# to open a local database file. The fonts are the faces the reports ask fontconfig for by name.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libfbclient2, firebird3.0-server-core, fonts-dejavu-core, fonts-liberation2 | fonts-liberation")
# Fallback faces for report text in other scripts (Arabic, Hebrew, Devanagari, CJK, emoji);
# udev applies the scale's access rule.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-droid-fallback, fonts-symbola, udev")
# firebird3.0-server: for tills that share one database on a server.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst ${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
