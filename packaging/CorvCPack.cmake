# The Debian package of the three programs, built by CPack from the build tree (scripts/package.sh):
# corvbsl_<project version>_<architecture>.deb, with its library dependencies computed by
# dpkg-shlibdeps (dpkg-dev) and its binaries stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvbsl)
set(CPACK_PACKAGE_VENDOR "Corvane Devices, Inc.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for Corvane SDI-12 sensors")

set(CPACK_DEBIAN_PACKAGE_NAME corvbsl)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvane Support <support@corvane-devices.example>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.corvane-devices.example")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
if(TARGET corvbsl)
  # Qt finds its windowing plugins at run time, so dpkg-shlibdeps cannot see that the window
  # needs them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
endif()
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "CorvBSL puts new firmware into a Corvane digital (SDI-12) sensor without
losing its calibration. The sensor hangs on an NTB or DialMate
communication device on a serial port. The updater saves the sensor's
address, serial number and calibrations, erases and programs its flash
from the built-in image or a TI-Text file, and writes the settings back.

This package holds the window program (corvbsl), the command line
(corvbsl-cli) and a device simulator (corvsim) that plays an NTB with a
sensor on a pseudo-terminal.")

include(CPack)
