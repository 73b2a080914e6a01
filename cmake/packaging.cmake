# CPack settings for a Debian package of the programs and their manual
# pages: `cpack -G DEB` in a build directory (or `cpack --config
# <build>/CPackConfig.cmake`) writes vorland-utils_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorland-utils)
set(CPACK_PACKAGE_VENDOR "Vorland utilities team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Tools to inspect, compare, check, label and prune Vorland version control archives")
set(CPACK_PACKAGE_DESCRIPTION
    "vldiff, vldel, vlcheck and vllabel work on Vorland version control files \
(DOS paths mapped onto the host through VLDRIVE_X); vlweb serves their \
history to a web browser; vlsetup is the full-screen installer that copies \
the programs and edits AUTOEXEC.BAT.")
set(CPACK_PACKAGE_CONTACT "Vorland utilities team")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vorland utilities team")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# What the programs link: the C and C++ run-time libraries for all of them,
# ncurses (wide) and its terminfo library for vlsetup, nettle for vlexport,
# the HTTP server library for vlweb.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libncursesw6, libtinfo6, libnettle8, libcpp-httplib0.11")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
