# The Debian package, made by CPack from what `cmake --install` puts in
# place: `cpack -G DEB` in the build tree (scripts/package.sh). Its
# library dependencies are found by dpkg-shlibdeps; the fonts the machine
# draws with are named.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME infsetup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "infsetup developers <infsetup@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs install.inf scripts of Windows 3.0 distribution disks")
# (CPack puts the summary first and indents each line of the rest.)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "infsetup runs the install.inf script of a Windows 3.0 application's
distribution disk the way the original script-driven installer did, on a
small Windows 3.0-style machine of its own, in a window or unattended. It
takes directories, floppy images and archives as disks, installs into a
drive_c tree or a hard-disk image that DOSBox, 86Box or QEMU can use, keeps
a transcript and a journal of every run, and can undo a run.")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR OFF)

# What Debian asks of every package's documentation folder: the copyright
# file and the package's changelog, compressed.
set(package_meta ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${package_meta})
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${package_meta}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${package_meta}/changelog @ONLY)
add_custom_command(OUTPUT ${package_meta}/changelog.gz
  COMMAND gzip -9 -n -c ${package_meta}/changelog > ${package_meta}/changelog.gz
  DEPENDS ${package_meta}/changelog
  VERBATIM)
add_custom_target(infsetup_package_meta ALL DEPENDS ${package_meta}/changelog.gz)
install(FILES ${package_meta}/copyright ${package_meta}/changelog.gz DESTINATION ${INFSETUP_DOC_DIR})
include(CPack)
