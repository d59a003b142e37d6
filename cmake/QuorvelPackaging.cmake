# The packages, made from any configured and built tree: the Debian ones in
# a Linux tree, the Windows ones in a Windows (mingw) tree.
#
#   cpack --preset release                      (after scripts/run)
#   cpack --preset mingw                        (after scripts/test-windows)
#   cpack --config <tree>/CPackConfig.cmake     (any other tree)
#
# One package per install component, so that a server without a display can
# have the command-line program without Qt or fonts: the Debian packages in
# cmake/QuorvelDebianPackaging.cmake, and on Windows a ZIP of each program
# and one installer for both in cmake/QuorvelWindowsPackaging.cmake. What
# both share is here.
include_guard(GLOBAL)

set(CPACK_PACKAGE_NAME quorvel-dns-propagation)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL https://quorvel.com)
# Each package's description below starts with its own synopsis line.
# CPackDeb puts the summary above it unless the summary is CPack's default,
# so the summary is that default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(QUORVEL_PACKAGE_MAINTAINER "Quorvel <support@quorvel.com>" CACHE STRING
    "The Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT ${QUORVEL_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)

set(CPACK_COMPONENTS_ALL dnsprop)
if(QUORVEL_BUILD_UI)
  list(APPEND CPACK_COMPONENTS_ALL ${QUORVEL_WINDOW_COMPONENT})
endif()

if(WIN32)
  include(QuorvelWindowsPackaging)
else()
  include(QuorvelDebianPackaging)
endif()

# Each package's copyright and changelog.Debian.gz.
if(UNIX AND NOT APPLE)
  include(QuorvelDebianDocs)
  set(deb_version ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
  quorvel_package_docs(COMPONENT dnsprop PACKAGE ${CPACK_DEBIAN_DNSPROP_PACKAGE_NAME}
                       VERSION ${deb_version})
  if(QUORVEL_BUILD_UI)
    quorvel_package_docs(COMPONENT dns-propagation
                         PACKAGE ${CPACK_DEBIAN_DNS-PROPAGATION_PACKAGE_NAME} VERSION ${deb_version})
  endif()
endif()

include(CPack)
